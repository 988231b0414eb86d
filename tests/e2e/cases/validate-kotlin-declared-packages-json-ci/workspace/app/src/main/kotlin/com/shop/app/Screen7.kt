package com.shop.app

class Screen7
