package com.shop.app

class Screen6
