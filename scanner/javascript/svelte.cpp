#include "scanner/javascript/svelte.h"

#include <array>
#include <chrono>

#include "scanner/javascript/import_extractor.h"
#include "scanner/prefix_parse.h"
#include "scanner/syntax.h"

namespace quillbarrow::scanner::javascript::svelte {

bool has_typescript_lang(std::string_view opening_tag) {
  static constexpr std::array<std::string_view, 4> kLang = {"lang=\"ts\"", "lang='ts'", "lang=\"typescript\"",
                                                            "lang='typescript'"};
  for (std::string_view attribute : kLang) {
    if (opening_tag.find(attribute) != std::string_view::npos) return true;
  }
  return false;
}

std::vector<ScriptBlock> extract_script_blocks(std::string_view component, const ScanContext& context) {
  static const syntax::Query script_query(syntax::Grammar::Svelte, "(script_element) @script");
  // Every script element holds its tag name, so the markup after the last
  // one need not be parsed (syntax::parse_head). Deeply nested markup makes
  // the grammar's own scanner slow with the square of the depth: the parse
  // is bounded like every other.
  constexpr std::string_view kTagName = "script";
  const std::size_t last = component.rfind(kTagName);
  if (last == std::string_view::npos) return {};
  const syntax::TextParse parse = context.parser(syntax::Grammar::Svelte);
  const std::optional<syntax::Tree> parsed =
      context.parse_whole ? parse(component) : syntax::parse_head(component, {last, last + kTagName.size()}, parse);
  if (!parsed) return {};
  const syntax::Tree& tree = *parsed;
  std::vector<ScriptBlock> blocks;
  const std::vector<syntax::Match> scripts = script_query.matches(tree, tree.root());
  if (!context.finished_in_time(tree)) return {};
  for (const syntax::Match& match : scripts) {
    const TSNode element = match.first("script");
    bool is_typescript = false;
    const uint32_t count = ts_node_child_count(element);
    for (uint32_t i = 0; i < count; ++i) {
      const TSNode child = ts_node_child(element, i);
      const std::string_view kind = ts_node_type(child);
      if (kind == "start_tag") {
        is_typescript = has_typescript_lang(tree.text(child));
      } else if (kind == "raw_text") {
        blocks.push_back(ScriptBlock{std::string(tree.text(child)), syntax::node_line(child), is_typescript});
      }
    }
  }
  return blocks;
}

std::vector<core::DependencyReference> extract_imports_from_blocks(const std::vector<ScriptBlock>& blocks,
                                                                   const ScanContext& context) {
  std::vector<core::DependencyReference> out;
  ScanContext block_context = context;
  for (const ScriptBlock& block : blocks) {
    block_context.line_offset = block.start_line - 1;
    std::vector<core::DependencyReference> found =
        module_scanner::extract_imports_from_js_content(
            block.content, block.is_typescript ? syntax::Grammar::TypeScript : syntax::Grammar::JavaScript,
            block_context);
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  return out;
}

std::vector<core::DependencyReference> extract_imports_from_svelte(std::string_view component,
                                                                   const ScanContext& context) {
  return extract_imports_from_blocks(extract_script_blocks(component, context), context);
}

}  // namespace quillbarrow::scanner::javascript::svelte
