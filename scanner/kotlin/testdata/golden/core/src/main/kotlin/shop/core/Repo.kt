package shop.core

class Repo {
    fun all() = listOf<String>()
}
