#pragma once
// Java's record: how detection recognises it, its workspace roots, its
// grammars and its scanner.

#include "scanner/language_record.h"

namespace quillbarrow::scanner::java {

const LanguageRecord& language_record();

}  // namespace quillbarrow::scanner::java
