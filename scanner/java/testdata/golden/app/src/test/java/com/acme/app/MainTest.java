package com.acme.app;

import com.acme.app.util.Strings;

class MainTest {}
