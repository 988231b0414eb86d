package com.shop.app

class Screen1
