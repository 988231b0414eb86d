package com.shop.core

import com.shop.checkout.Checkout

class Cart {
    fun sum(): Int = 0

    fun checkout(): Checkout = Checkout()
}
