rootProject.name = "shop"
include(":app")
include(":core")

fun includeFeatures(directory: File) {
    directory.listFiles().orEmpty().forEach { feature ->
        val path = ":features:" + feature.name
        include(path)
    }
}

includeFeatures(File(rootDir, "features"))
