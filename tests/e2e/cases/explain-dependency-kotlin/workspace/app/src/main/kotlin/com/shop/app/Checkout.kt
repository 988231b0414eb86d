package com.shop.app

import com.shop.core.Cart

class Checkout {
    fun total(cart: Cart): Int = cart.sum()
}
