package com.shop.search

class Search
