package shop.ui

import shop.core.Repo

class MainTest
