package com.acme.model;

/**
 * A user of the shop.
 */
public class User {
    private final String name;

    public User(String name) {
        this.name = name;
    }
}
