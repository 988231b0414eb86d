package com.shop.core;

import com.shop.checkout.Checkout;

public class Cart {
    public int sum() {
        return 0;
    }

    Checkout checkout() {
        return new Checkout();
    }
}
