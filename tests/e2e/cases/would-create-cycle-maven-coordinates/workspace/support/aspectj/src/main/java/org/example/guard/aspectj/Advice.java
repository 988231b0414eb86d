package org.example.guard.aspectj;
public class Advice {}
