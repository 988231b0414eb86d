#include "scanner/javascript/language.h"

#include "scanner/javascript/javascript_scanner.h"

namespace quillbarrow::scanner::javascript {

// TypeScript, Svelte and Vue sources belong to this language.
const LanguageRecord& language_record() {
  static const JavaScriptScanner scanner;
  static const LanguageRecord record{
      .language = core::Language::JavaScript,
      .detected = "JavaScript/TypeScript language detected",
      .markers = {"package.json", "yarn.lock", "package-lock.json", "pnpm-lock.yaml"},
      .manifests = {"package.json"},
      // Vue components are read without a grammar of their own: their
      // script blocks are parsed as JavaScript or TypeScript.
      .grammars = {syntax::Grammar::JavaScript, syntax::Grammar::TypeScript, syntax::Grammar::Tsx,
                   syntax::Grammar::Svelte},
      .scanner = &scanner,
  };
  return record;
}

}  // namespace quillbarrow::scanner::javascript
