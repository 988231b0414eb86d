package com.shop.app;

public class Screen7 {
}
