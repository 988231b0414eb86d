package com.shop.core

import com.shop.app.Checkout

class Cart {
    fun sum(): Int = 0

    fun checkout(): Checkout = Checkout()
}
