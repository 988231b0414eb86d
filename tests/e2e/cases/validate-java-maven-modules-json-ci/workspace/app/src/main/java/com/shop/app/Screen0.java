package com.shop.app;

public class Screen0 {
}
