package com.shop.core;

import com.shop.app.Checkout;

public class Cart {
    public int sum() {
        return 0;
    }

    Checkout checkout() {
        return new Checkout();
    }
}
