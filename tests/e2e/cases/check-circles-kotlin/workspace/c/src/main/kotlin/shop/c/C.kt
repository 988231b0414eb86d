package shop.c

import shop.a.A

class C(val a: A?)
