package shop.a

import shop.b.B

class A(val b: B)
