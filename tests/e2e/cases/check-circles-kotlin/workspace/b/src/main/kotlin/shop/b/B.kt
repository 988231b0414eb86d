package shop.b

import shop.a.A
import shop.c.C

class B(val a: A?, val c: C?)
