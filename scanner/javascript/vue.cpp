/*
 * Finds the script elements of a Vue component by plain text search and hands their contents to
 * the shared block reader for imports. Each "<script" is paired with the next ">" and the next
 * "</script>" after it. The text between them, the component line it starts on and the TypeScript
 * flag of the opening tag make one ScriptBlock.
 */
#include "scanner/javascript/vue.h"

#include <algorithm>
#include <string>

namespace quillbarrow::scanner::javascript::vue {

std::vector<svelte::ScriptBlock> extract_script_blocks(std::string_view component) {
  std::vector<svelte::ScriptBlock> blocks;
  std::size_t pos = 0;
  std::size_t newlines_before = 0;  // "\n" bytes before `counted`
  std::size_t counted = 0;
  while (true) {
    const std::size_t open = component.find("<script", pos);
    if (open == std::string_view::npos) break;
    const std::size_t tag_end = component.find('>', open);
    if (tag_end == std::string_view::npos) break;
    const std::size_t content_start = tag_end + 1;
    const std::size_t close = component.find("</script>", content_start);
    // An opening tag without a later ">", or a script without a later "</script>", ends the scan:
    // the blocks found before it are returned and nothing after it is read.
    if (close == std::string_view::npos) break;

    // Newlines are counted only from the previous block's content start, so the component is
    // counted once in all; content preceded by two newlines in all gets start_line 3.
    newlines_before += static_cast<std::size_t>(
        std::count(component.begin() + static_cast<std::ptrdiff_t>(counted),
                   component.begin() + static_cast<std::ptrdiff_t>(content_start), '\n'));
    counted = content_start;
    blocks.push_back(svelte::ScriptBlock{std::string(component.substr(content_start, close - content_start)),
                                         newlines_before + 1,
                                         svelte::has_typescript_lang(component.substr(open, tag_end - open))});
    pos = close + std::string_view("</script>").size();
  }
  return blocks;
}

std::vector<core::DependencyReference> extract_imports_from_vue(std::string_view component,
                                                                const ScanContext& context) {
  return svelte::extract_imports_from_blocks(extract_script_blocks(component), context);
}

}  // namespace quillbarrow::scanner::javascript::vue
