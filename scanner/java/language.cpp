#include "scanner/java/language.h"

#include "scanner/jvm/detection.h"
#include "scanner/java/java_scanner.h"

namespace quillbarrow::scanner::java {

namespace {

support::Result<bool> has_build_with_sources(const ProbedDirectory& directory) {
  return jvm::has_build_with_sources(directory, "src/main/java", "java");
}

}  // namespace

// The Gradle and Maven build files are shared with Kotlin, so they are
// no markers of their own: the probe wants the Java sources beside them.
const LanguageRecord& language_record() {
  static const JavaScanner scanner;
  static const LanguageRecord record{
      .language = core::Language::Java,
      .detected = "Java language detected",
      .probe = &has_build_with_sources,
      .grammars = {syntax::Grammar::Java},
      .scanner = &scanner,
  };
  return record;
}

}  // namespace quillbarrow::scanner::java
