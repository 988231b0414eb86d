/*
 * Builds Rust's language record once, as a function-local static, along with the static scanner it
 * points at, so the returned reference and pointer stay valid for the program's life.
 */
#include "scanner/rust/language.h"

#include "scanner/rust/rust_scanner.h"

namespace quillbarrow::scanner::rust {

const LanguageRecord& language_record() {
  static const RustScanner scanner;
  static const LanguageRecord record{
      .language = core::Language::Rust,
      .detected = "Rust language detected",
      .markers = {"Cargo.toml", "Cargo.lock"},
      .manifests = {"Cargo.toml"},
      .grammars = {syntax::Grammar::Rust},
      .scanner = &scanner,
  };
  return record;
}

}  // namespace quillbarrow::scanner::rust
