package com.shop.app

class Screen4
