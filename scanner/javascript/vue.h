#pragma once
// Imports of Vue single-file components. Their script blocks are found by a
// plain text scan (no grammar is needed for the template and style parts).

#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/javascript/scan_context.h"
#include "scanner/javascript/svelte.h"

namespace quillbarrow::scanner::javascript::vue {

// Every "<script ...>...</script>" in document order, `setup` scripts included.
std::vector<svelte::ScriptBlock> extract_script_blocks(std::string_view component);

// The imports of every script block, in block order (the context's line offset is not used).
std::vector<core::DependencyReference> extract_imports_from_vue(std::string_view component,
                                                                const ScanContext& context);

}  // namespace quillbarrow::scanner::javascript::vue
