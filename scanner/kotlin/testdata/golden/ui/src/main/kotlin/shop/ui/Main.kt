package shop.ui

import shop.core.Repo
import shop.core.*
import kotlin.collections.List
import androidx.compose.runtime.Composable

// Shows the shop.
fun main() {
    Repo().all()
}
