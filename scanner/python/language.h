#pragma once
// Python's record: how detection recognises it, its workspace roots, its
// grammars and its scanner.

#include "scanner/language_record.h"

namespace quillbarrow::scanner::python {

const LanguageRecord& language_record();

}  // namespace quillbarrow::scanner::python
