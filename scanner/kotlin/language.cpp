#include "scanner/kotlin/language.h"

#include "scanner/jvm/detection.h"
#include "scanner/kotlin/kotlin_scanner.h"

namespace quillbarrow::scanner::kotlin {

namespace {

support::Result<bool> has_build_with_sources(const ProbedDirectory& directory) {
  return jvm::has_build_with_sources(directory, "src/main/kotlin", "kt");
}

}  // namespace

// The Gradle and Maven build files are shared with Java, so they are
// no markers of their own: the probe wants the Kotlin sources beside them.
const LanguageRecord& language_record() {
  static const KotlinScanner scanner;
  static const LanguageRecord record{
      .language = core::Language::Kotlin,
      .detected = "Kotlin language detected",
      .probe = &has_build_with_sources,
      .grammars = {syntax::Grammar::Kotlin},
      .scanner = &scanner,
  };
  return record;
}

}  // namespace quillbarrow::scanner::kotlin
