#pragma once
// Rust's record: how detection recognises it, its workspace roots, its
// grammars and its scanner.

#include "scanner/language_record.h"

namespace quillbarrow::scanner::rust {

const LanguageRecord& language_record();

}  // namespace quillbarrow::scanner::rust
