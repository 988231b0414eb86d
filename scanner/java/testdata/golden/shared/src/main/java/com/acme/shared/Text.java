package com.acme.shared;

public final class Text {}
