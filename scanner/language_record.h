#pragma once
// What the factory needs of a language, as one record in the language's own
// folder (scanner/<language>/language.cpp): how detection recognises the
// language in a directory, which directories its scanner is given as a
// workspace root, the grammars it parses with, and the scanner. The
// language's key, names and aliases are its row in core/language.h; the
// factory's list of records (scanner/factory/languages.cpp) builds its
// scanner table and detection from these records.
//
//   const LanguageRecord& language_record() {
//     static const RustScanner scanner;
//     static const LanguageRecord record{
//         .language = core::Language::Rust,
//         .detected = "Rust language detected",
//         .markers = {"Cargo.toml", "Cargo.lock"},
//         .manifests = {"Cargo.toml"},
//         .grammars = {syntax::Grammar::Rust},
//         .scanner = &scanner,
//     };
//     return record;
//   }

#include <string_view>
#include <vector>

#include "core/language.h"
#include "scanner/contract.h"
#include "scanner/probed_directory.h"
#include "scanner/syntax.h"
#include "support/result.h"

namespace quillbarrow::scanner {

struct LanguageRecord {
  core::Language language;

  // The DEBUG line detection writes when it finds the language in a
  // directory.
  std::string_view detected{};

  // A directory holding one of these files is the language's; they are
  // tested in this order.
  std::vector<std::string_view> markers{};

  // What else makes a directory the language's when it holds no marker (a
  // look into its children, say); none: nothing else. A failure (a listing
  // that cannot be read, where the probe must not count that as nothing
  // found) ends detection with it.
  support::Result<bool> (*probe)(const ProbedDirectory& directory) = nullptr;

  // A directory holding one of these is a workspace root the scanner is
  // given directly (a lock file marks the language but makes no root).
  // None: every directory detection finds the language in is a root.
  std::vector<std::string_view> manifests{};

  // Whether everything of the language below a root that is not one of its
  // workspace roots still makes one workspace at that root, rather than a
  // workspace per root found below it (the language's build reads its
  // projects wherever they lie and references between them by path).
  bool one_workspace_below = false;

  // The grammars the language's sources are parsed with.
  std::vector<syntax::Grammar> grammars{};

  // Stateless, so one object serves every scan.
  const Scanner* scanner = nullptr;
};

}  // namespace quillbarrow::scanner
