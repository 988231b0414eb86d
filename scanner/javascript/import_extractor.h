#pragma once
// The imports of one script text: static import statements, dynamic import()
// calls with a string argument and import.meta.glob() patterns, each as a
// dependency with its location.

#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/javascript/scan_context.h"

namespace quillbarrow::scanner::javascript::module_scanner {

// Parses `content` with the TypeScript grammar when `is_typescript` is set
// (also for .tsx: JSX is not needed to find top-level imports), else with the
// JavaScript grammar. References come in the order: every import statement,
// then every dynamic import, then every glob; equal references are kept.
// Never fails: a text with syntax errors yields what its tree still holds.
std::vector<core::DependencyReference> extract_imports_from_js_content(std::string_view content,
                                                                       bool is_typescript,
                                                                       const ScanContext& context);

}  // namespace quillbarrow::scanner::javascript::module_scanner
