package com.shop.app

class Screen5
