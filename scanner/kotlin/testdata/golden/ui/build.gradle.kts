dependencies {
    implementation("org.jetbrains.kotlinx:kotlinx-coroutines-core:1.8.0")
    implementation(project(":core"))
    testImplementation(kotlin("test"))
}
