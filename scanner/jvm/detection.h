#pragma once
// How detection recognises a Java or Kotlin workspace: a build file is not
// enough, since both languages share the build files; the language's source
// directory decides, beside the build file or in a module directory one
// level down.

#include <string_view>

#include "scanner/probed_directory.h"
#include "support/result.h"

namespace quillbarrow::scanner::jvm {

// Whether `directory` holds a Gradle or Maven build file and
// `source_directory` ("src/main/java") lies in it or in one of its child
// directories (for Java, holding a .java file); or, for a Gradle settings script, whether a file with
// `extension` ("java", "kt") lies in a source set (src/{set}/java or
// src/{set}/kotlin) of a directory up to the module search depth below
// it. Fails when the directory must be listed and cannot be, or an entry of
// it cannot be read.
support::Result<bool> has_build_with_sources(const ProbedDirectory& directory, std::string_view source_directory,
                                             std::string_view extension);

}  // namespace quillbarrow::scanner::jvm
