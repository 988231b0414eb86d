#pragma once
// Imports of Svelte components: the script elements are found with the
// Svelte grammar and their contents parsed as scripts, lines counted in the
// component file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/javascript/scan_context.h"

namespace quillbarrow::scanner::javascript::svelte {

struct ScriptBlock {
  std::string content;           // between the opening tag's ">" and the closing tag
  std::uint64_t start_line = 1;  // line of the component on which `content` begins
  bool is_typescript = false;    // lang="ts" or lang="typescript", either quote

  friend bool operator==(const ScriptBlock&, const ScriptBlock&) = default;
};

// Whether an opening script tag's text carries a TypeScript lang attribute.
bool has_typescript_lang(std::string_view opening_tag);

// Module and instance scripts alike, in document order; an empty element gives
// no block. Only the head of the component that holds the last script element
// is parsed, unless the context asks for the whole. The parse is bounded as
// the context says (nothing when it takes longer).
std::vector<ScriptBlock> extract_script_blocks(std::string_view component, const ScanContext& context = {});

// The imports of every script block, in block order (the context's line offset is not used).
std::vector<core::DependencyReference> extract_imports_from_svelte(std::string_view component,
                                                                   const ScanContext& context);

// Shared with the Vue reader: the imports of the given blocks in order.
std::vector<core::DependencyReference> extract_imports_from_blocks(const std::vector<ScriptBlock>& blocks,
                                                                   const ScanContext& context);

}  // namespace quillbarrow::scanner::javascript::svelte
