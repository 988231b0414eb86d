/*
 * Decides which references of a crate only its tests compile, and flags them test-only. Attribute
 * text is stripped of whitespace and accepted as `#[cfg(…)]` or `#![cfg(…)]`. Its predicate
 * requires an option when it is that option, or an `all(…)` with such an argument, checked
 * recursively. mark_dev_only_references gathers each crate's own test-only references by
 * normalized package name and flags matching references in every block below it.
 * mark_test_declared_modules flags all references of top-level modules that top-level files
 * declare only under cfg(test).
 */
#include "scanner/rust/test_code.h"

#include <string>
#include <unordered_set>

#include "scanner/syntax.h"

namespace quillbarrow::scanner::rust::test_code {
namespace {

// Calls `visit` with every block of `blocks` and below them.
template <typename Visit>
void for_each_block(std::vector<core::BuildingBlock>& blocks, Visit visit) {
  // Depth-first with a stack: module trees may nest deeply.
  std::vector<std::vector<core::BuildingBlock>*> stack{&blocks};
  // The whole popped level is visited before the last pushed child level, so blocks are not met in
  // source order; both visitors only set flags, which order does not affect.
  while (!stack.empty()) {
    std::vector<core::BuildingBlock>* level = stack.back();
    stack.pop_back();
    for (core::BuildingBlock& block : *level) {
      visit(block);
      // The pointer stays valid only while visitors leave vector sizes unchanged, as both here do.
      if (!block.children.empty()) stack.push_back(&block.children);
    }
  }
}

void mark(std::vector<core::BuildingBlock>& blocks, const std::unordered_set<std::string>& dev_only) {
  for_each_block(blocks, [&](core::BuildingBlock& block) {
    for (core::DependencyReference& reference : block.dependencies) {
      if (dev_only.contains(core::normalize_package_name(reference.package))) reference.test_only = true;
    }
  });
}

// Whether a cfg predicate, spaces removed, holds only when the option
// `option` is set.
bool predicate_requires(std::string_view predicate, std::string_view option) {
  if (predicate == option) return true;
  if (!predicate.starts_with("all(") || !predicate.ends_with(')')) return false;
  // Drops "all(" and the closing ")": "all(test,unix)" (14 chars) gives substr(4, 9), "test,unix".
  std::string_view arguments = predicate.substr(4, predicate.size() - 5);
  // The arguments at the top level, split at commas outside parentheses
  // and strings.
  int depth = 0;
  bool quoted = false;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= arguments.size(); ++i) {
    // A virtual comma past the end flushes the last argument: in "test,unix" the comma at 4 yields
    // "test", the one at 9 yields "unix".
    const char c = i < arguments.size() ? arguments[i] : ',';
    if (quoted) {
      if (c == '\\') {
        // Skips the escaped character so `\"` does not end the string.
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    // Commas inside strings, as in feature = "a,b", never split arguments.
    if (c == '"') {
      quoted = true;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      // Recursion lets all(unix,all(test,windows)) hold; any(…) and not(…) never reach here, so
      // they never require the option.
      if (predicate_requires(arguments.substr(begin, i - begin), option)) return true;
      begin = i + 1;
    }
  }
  return false;
}

}  // namespace

bool cfg_requires(std::string_view attribute, std::string_view option) {
  std::string compact;
  for (char c : attribute) {
    // Whitespace goes everywhere, string contents included, so "#[ cfg ( test ) ]" matches.
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') compact += c;
  }
  std::string_view text = compact;
  if (text.starts_with("#!")) {
    text.remove_prefix(2);
  } else if (text.starts_with("#")) {
    text.remove_prefix(1);
  } else {
    return false;
  }
  if (!text.starts_with("[cfg(") || !text.ends_with(")]")) return false;
  // "[cfg(test)]" (11 chars) gives substr(5, 4), "test".
  return predicate_requires(text.substr(5, text.size() - 7), option);
}

bool cfg_requires_test(std::string_view attribute) { return cfg_requires(attribute, "test"); }

bool attributes_require(TSNode first, TSNode item, std::string_view source, std::string_view option) {
  // Stops at `item`; if `item` is never reached, every remaining sibling is checked.
  for (TSNode node = first; !ts_node_is_null(node) && !ts_node_eq(node, item); node = ts_node_next_sibling(node)) {
    // Only outer attribute items count; other siblings such as comments are passed over.
    if (std::string_view(ts_node_type(node)) == "attribute_item" && cfg_requires(syntax::node_text(node, source), option)) {
      return true;
    }
  }
  return false;
}

bool attributes_require_test(TSNode first, TSNode item, std::string_view source) {
  return attributes_require(first, item, source, "test");
}

bool is_inner_test_attribute(TSNode node, std::string_view source) {
  return std::string_view(ts_node_type(node)) == "inner_attribute_item" && cfg_requires_test(syntax::node_text(node, source));
}

void mark_dev_only_references(std::vector<core::BuildingBlock>& crates) {
  for (core::BuildingBlock& crate : crates) {
    std::unordered_set<std::string> dev_only;
    for (const core::DependencyReference& reference : crate.dependencies) {
      if (reference.test_only) dev_only.insert(core::normalize_package_name(reference.package));
    }
    // Only blocks below the crate change; the crate's own references keep the manifest's flags.
    if (!dev_only.empty()) mark(crate.children, dev_only);
  }
}

void mark_test_declared_modules(std::vector<core::BuildingBlock>& crates,
                                const module_scanner::ParsedSources& sources) {
  for (core::BuildingBlock& crate : crates) {
    std::unordered_set<std::string> test;
    std::unordered_set<std::string> plain;
    for (const core::BuildingBlock& top : crate.children) {
      // Only .rs children are read as declaring files.
      if (!top.path.ends_with(".rs")) continue;
      const module_scanner::ParsedSource* parsed = sources.find(top.path);
      if (parsed == nullptr) continue;
      for (const module_scanner::ModDeclaration& declared : parsed->mod_declarations()) {
        if (declared.path.size != 0 || !declared.top_level()) continue;  // #[path] leads elsewhere
        (declared.test ? test : plain).emplace(parsed->text(declared.name));
      }
    }
    if (test.empty()) continue;
    for (core::BuildingBlock& top : crate.children) {
      // A module also declared outside cfg(test) stays non-test.
      if (!test.contains(top.name) || plain.contains(top.name)) continue;
      for (core::DependencyReference& reference : top.dependencies) reference.test_only = true;
      for_each_block(top.children, [](core::BuildingBlock& block) {
        for (core::DependencyReference& reference : block.dependencies) reference.test_only = true;
      });
    }
  }
}

}  // namespace quillbarrow::scanner::rust::test_code
