package com.shop.app

class Screen3
