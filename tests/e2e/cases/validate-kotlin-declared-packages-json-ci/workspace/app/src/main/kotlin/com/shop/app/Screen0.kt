package com.shop.app

class Screen0
