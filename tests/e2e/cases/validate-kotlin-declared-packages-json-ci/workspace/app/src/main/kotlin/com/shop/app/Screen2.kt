package com.shop.app

class Screen2
