#include "scanner/javascript/svelte.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <optional>
#include <chrono>

#include "scanner/javascript/import_extractor.h"
#include "scanner/javascript/import_lexer.h"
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

namespace {

// The script blocks of a component read from its text alone, where that is
// sure to give what the grammar gives: every "<script" begins a line, its
// opening tag (which ends at the first ">" outside quotes) holds no "{" or "/", its content is not blank and ends at the first
// "</script>", and no HTML comment lies before the last block ends (a
// "<style>" element is stepped over), and every tag naming a script is
// spelled plainly. None otherwise, and the grammar reads
// the component.
// Whether every tag of the component that names a script is spelled exactly
// "<script" or "</script" (the grammar also takes other letter cases and
// blanks after the "<").
bool script_tags_plain(std::string_view component) {
  for (std::size_t lt = component.find('<'); lt != std::string_view::npos; lt = component.find('<', lt + 1)) {
    std::size_t i = lt + 1;
    auto skip_blanks = [&] {
      while (i < component.size() && (component[i] == ' ' || component[i] == '\t' || component[i] == '\n' ||
                                      component[i] == '\r')) {
        ++i;
      }
    };
    skip_blanks();
    if (i < component.size() && component[i] == '/') {
      ++i;
      skip_blanks();
    }
    std::size_t end = i;
    while (end < component.size() && std::isalpha(static_cast<unsigned char>(component[end]))) ++end;
    if (end - i != 6) continue;
    std::string name(component.substr(i, 6));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != "script") continue;
    const std::string_view tag = component.substr(lt, end - lt);
    if (tag != "<script" && tag != "</script") return false;
  }
  return true;
}

std::optional<std::vector<ScriptBlock>> scan_script_blocks(std::string_view component) {
  if (!script_tags_plain(component)) return std::nullopt;
  constexpr std::string_view kOpen = "<script";
  constexpr std::string_view kClose = "</script>";
  std::vector<ScriptBlock> blocks;
  std::size_t pos = 0;
  std::size_t newlines_before = 0;  // "\n" bytes before `counted`
  std::size_t counted = 0;
  while (true) {
    const std::size_t open = component.find(kOpen, pos);
    const std::size_t style = component.find("<style", pos);
    const std::size_t comment = component.find("<!--", pos);
    if (open == std::string_view::npos) break;
    if (comment < open) return std::nullopt;
    if (style < open) {
      const std::size_t style_end = component.find("</style>", style);
      if (style_end == std::string_view::npos) return std::nullopt;
      pos = style_end + 8;
      continue;
    }
    const std::size_t after_name = open + kOpen.size();
    if ((open > 0 && component[open - 1] != '\n') || after_name >= component.size() ||
        !(component[after_name] == '>' || component[after_name] == ' ' || component[after_name] == '\n' ||
          component[after_name] == '\t' || component[after_name] == '\r')) {
      return std::nullopt;
    }
    // The tag ends at the first ">" outside its quoted attribute values.
    std::size_t tag_end = after_name;
    while (tag_end < component.size() && component[tag_end] != '>') {
      if (component[tag_end] == '"' || component[tag_end] == '\'') {
        tag_end = component.find(component[tag_end], tag_end + 1);
        if (tag_end == std::string_view::npos) return std::nullopt;
      }
      ++tag_end;
    }
    if (tag_end >= component.size()) return std::nullopt;
    const std::string_view tag = component.substr(open, tag_end - open);
    if (tag.find('{') != std::string_view::npos || tag.find('/') != std::string_view::npos) return std::nullopt;
    // The grammar's text of a script begins at its first character that
    // is not blank.
    std::size_t content_start = tag_end + 1;
    while (content_start < component.size() && (component[content_start] == ' ' || component[content_start] == '\t' ||
                                                component[content_start] == '\n' || component[content_start] == '\r')) {
      ++content_start;
    }
    const std::size_t close = component.find("</script", content_start);
    if (close == std::string_view::npos || component.substr(close, kClose.size()) != kClose) return std::nullopt;
    const std::string_view content = component.substr(content_start, close - content_start);
    if (content.empty()) return std::nullopt;
    newlines_before += static_cast<std::size_t>(
        std::count(component.begin() + static_cast<std::ptrdiff_t>(counted),
                   component.begin() + static_cast<std::ptrdiff_t>(content_start), '\n'));
    counted = content_start;
    blocks.push_back(ScriptBlock{std::string(content), newlines_before + 1, has_typescript_lang(tag)});
    pos = close + kClose.size();
  }
  return blocks;
}

}  // namespace

std::vector<core::DependencyReference> extract_imports_from_svelte(std::string_view component,
                                                                   const ScanContext& context) {
  if (module_scanner::kImportLexerBuilt && context.import_lexer && component.find("script") != std::string_view::npos) {
    if (std::optional<std::vector<ScriptBlock>> blocks = scan_script_blocks(component)) {
      return extract_imports_from_blocks(*blocks, context);
    }
  }
  return extract_imports_from_blocks(extract_script_blocks(component, context), context);
}

}  // namespace quillbarrow::scanner::javascript::svelte
