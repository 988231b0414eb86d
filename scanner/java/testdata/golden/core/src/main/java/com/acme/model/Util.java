package com.acme.model;

public final class Util {
    public static String format(User user) {
        return user.toString();
    }
}
