package com.acme.app.util;

import com.acme.model.*;

public final class Strings {
    /* one-line comment */
    static String of(User user) { return user.toString(); }
}
