package com.shop.app;

import com.shop.core.Cart;

public class Checkout {
    public int total(Cart cart) {
        return cart.sum();
    }
}
