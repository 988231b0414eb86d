rootProject.name = "shop"
include(":ui", ":core")
