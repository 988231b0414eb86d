package com.acme.app;

import java.util.List;
import com.acme.model.User;
import static com.acme.model.Util.format;
import com.acme.shared.Text;
import com.google.common.collect.Lists;
import org.slf4j.Logger;

// Starts the shop.
public class Main {
    public static void main(String[] args) {
        System.out.println(format(new User("ada")));
    }
}
