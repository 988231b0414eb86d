package com.shop.app

class Screen9
