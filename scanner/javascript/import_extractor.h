#pragma once
// The imports of one script text: static import statements, dynamic import()
// calls with a string argument and import.meta.glob() patterns, each as a
// dependency with its location.

#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "core/workspace.h"
#include "scanner/javascript/scan_context.h"
#include "scanner/syntax.h"

namespace quillbarrow::scanner::javascript::module_scanner {

// Parses `content` with `grammar` (JavaScript, TypeScript or Tsx): only the
// head that holds every import (syntax::parse_head: each import form holds
// the text "import", so the text after the top-level statement holding the
// last one is left unparsed), or the whole text when the context asks for it,
// with the same result. References come in the order: every import
// statement, then every dynamic import, then every glob; equal references are
// kept. Never fails: a text with syntax errors yields what its tree still
// holds; a text whose parse takes longer than the context allows yields
// nothing.
std::vector<core::DependencyReference> extract_imports_from_js_content(std::string_view content,
                                                                       syntax::Grammar grammar,
                                                                       const ScanContext& context);

// The nodes behind the three kinds of import, each list in document order:
// every import_statement; every string argument of an import(...) call; the
// first argument of an import.meta.glob(...) call when it is a string. These
// are exactly what the queries
//   (import_statement) @import_stmt
//   (call_expression function: (import) arguments: (arguments (string) @source))
//   (call_expression function: (member_expression) @func arguments: (arguments . (string) @source))
// with @func reading "import.meta.glob" capture, found from the "import"
// tokens of the text instead of a walk over the whole tree (the walk cost as
// much as the parse). The search stops where the file's time runs out
// (syntax::Tree::expired).
struct ImportNodes {
  std::vector<TSNode> statements;
  std::vector<TSNode> dynamic_sources;
  std::vector<TSNode> glob_sources;
};
ImportNodes find_import_nodes(const syntax::Tree& tree);

}  // namespace quillbarrow::scanner::javascript::module_scanner
