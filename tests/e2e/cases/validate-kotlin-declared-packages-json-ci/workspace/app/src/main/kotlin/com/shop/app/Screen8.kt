package com.shop.app

class Screen8
