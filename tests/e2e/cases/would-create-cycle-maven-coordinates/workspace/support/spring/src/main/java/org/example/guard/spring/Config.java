package org.example.guard.spring;
public class Config {}
