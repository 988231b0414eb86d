#include "scanner/kotlin/gradle_parser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>
#include <unordered_map>

#include "scanner/jvm/groovy_script.h"
#include "scanner/syntax.h"
#include "support/paths.h"
#include "support/text.h"

namespace quillbarrow::scanner::kotlin::gradle_parser {
namespace {

namespace text = support::text;
using syntax::Grammar;

// How deep in a script a call is looked at: far below any real nesting of
// blocks, and a bound that keeps a script of deep nesting from a search
// quadratic in its depth.
constexpr uint32_t kMaxCallDepth = 64;

bool is_kind(TSNode node, const char* kind) { return std::strcmp(ts_node_type(node), kind) == 0; }

// The first string_content below each node of a tree (depth first, the
// node itself not tested; texts that are not UTF-8 passed over), found in one
// pass: asking each nested call for its first string in turn would be
// quadratic in the depth of the nesting. Only the nodes that are asked about
// later (the top node and call arguments) are kept. The pass ends early once
// the file's time has run out.
class FirstStrings {
 public:
  FirstStrings(const syntax::Tree& tree, TSNode root) : source_(tree.source()) {
    // The depth is counted here: the cursor's own count walks its stack.
    TSTreeCursor cursor = ts_tree_cursor_new(root);
    // The first string found so far below each node on the path from the
    // top, by depth: the children of a node are settled in order before it.
    std::vector<std::optional<TSNode>> found(1);
    std::size_t depth = 0;
    unsigned steps = 0;
    for (bool done = false; !done;) {
      if (++steps % syntax::kStepsPerTimeCheck == 0 && tree.expired()) break;
      if (ts_tree_cursor_goto_first_child(&cursor)) {
        if (++depth == found.size()) found.emplace_back();
        found[depth].reset();
        continue;
      }
      for (;;) {
        settle(ts_tree_cursor_current_node(&cursor), depth, found);
        if (depth == 0) {
          done = true;
          break;
        }
        if (ts_tree_cursor_goto_next_sibling(&cursor)) {
          found[depth].reset();
          break;
        }
        ts_tree_cursor_goto_parent(&cursor);
        --depth;
      }
    }
    ts_tree_cursor_delete(&cursor);
  }

  std::optional<std::string> below(TSNode node) const {
    const auto found = first_.find(node.id);
    if (found == first_.end()) return std::nullopt;
    return std::string(syntax::node_text(found->second, source_));
  }

 private:
  // `node`, at `depth`, has had all its children settled.
  void settle(TSNode node, std::size_t depth, std::vector<std::optional<TSNode>>& found) {
    const std::optional<TSNode> own = found[depth];
    if (own && (depth == 0 || is_kind(node, "value_arguments") || is_kind(node, "value_argument"))) {
      first_.emplace(node.id, *own);
    }
    if (depth == 0) return;
    std::optional<TSNode>& parent = found[depth - 1];
    if (parent) return;
    if (is_kind(node, "string_content") && text::is_valid_utf8(syntax::node_text(node, source_))) {
      parent = node;
    } else {
      parent = own;
    }
  }

  std::string_view source_;
  std::unordered_map<const void*, TSNode> first_;
};

bool is_accepted_scope(std::string_view name) {
  static constexpr std::array<std::string_view, 10> kAccepted = {"api",
                                                                 "compileOnly",
                                                                 "runtimeOnly",
                                                                 "implementation",
                                                                 "testCompileOnly",
                                                                 "testRuntimeOnly",
                                                                 "testImplementation",
                                                                 "debugImplementation",
                                                                 "releaseImplementation",
                                                                 "androidTestImplementation"};
  return std::find(kAccepted.begin(), kAccepted.end(), name) != kAccepted.end();
}

std::string_view without_leading_colons(std::string_view path) {
  while (path.starts_with(':')) path.remove_prefix(1);
  return path;
}

std::string_view trim_char(std::string_view s, char c) {
  while (s.starts_with(c)) s.remove_prefix(1);
  while (s.ends_with(c)) s.remove_suffix(1);
  return s;
}

// The project path of a project(...) call among the argument's own
// children; none when there is none.
std::optional<std::string> project_path(TSNode argument, std::string_view source, const FirstStrings& strings) {
  for (const TSNode call : syntax::children(argument)) {
    if (!is_kind(call, "call_expression")) continue;
    std::optional<std::string_view> name;
    TSNode values{};
    for (const TSNode child : syntax::children(call)) {
      if (!name && is_kind(child, "identifier")) name = syntax::node_text(child, source);
      if (is_kind(child, "value_arguments")) values = child;
    }
    if (name != "project" || ts_node_is_null(values)) continue;
    if (std::optional<std::string> path = strings.below(values)) {
      return text::replace_all(without_leading_colons(*path), ":", "/");
    }
  }
  return std::nullopt;
}

// The dependency one declaration argument gives, if any.
std::optional<GradleDependency> declared_dependency(TSNode argument, std::string_view source,
                                                    const FirstStrings& strings) {
  if (std::optional<std::string> path = project_path(argument, source, strings)) {
    return ProjectDependency{std::move(*path)};
  }
  const std::optional<std::string> written = strings.below(argument);
  if (!written || written->starts_with(':')) return std::nullopt;
  std::optional<std::string> coordinates = jvm::cut_coordinates(*written);
  if (!coordinates) return std::nullopt;
  return ExternalDependency{std::move(*coordinates)};
}

}  // namespace

DependencyScope DependencyScope::parse(std::string_view name) {
  using K = Kind;
  static constexpr std::array<std::pair<std::string_view, K>, 5> kNamed = {{
      {"implementation", K::Implementation},
      {"api", K::Api},
      {"compileOnly", K::CompileOnly},
      {"runtimeOnly", K::RuntimeOnly},
      {"testImplementation", K::TestImplementation},
  }};
  return jvm::parse_scope<DependencyScope>(name, kNamed);
}

ScriptCalls find_calls(const syntax::Tree& tree) {
  struct Kinds {
    TSSymbol call, identifier, arguments, argument, string, content;
  };
  static const Kinds kinds = [] {
    auto symbol = [](std::string_view kind) { return syntax::named_symbol(Grammar::Kotlin, kind); };
    return Kinds{symbol("call_expression"), symbol("identifier"), symbol("value_arguments"),
                 symbol("value_argument"),  symbol("string_literal"),  symbol("string_content")};
  }();
  ScriptCalls found;
  // The identifier children met so far of each call among the ancestors of
  // the node visited, by the call's depth.
  std::vector<std::vector<TSNode>> callees;
  auto is = [](TSNode node, TSSymbol symbol) { return ts_node_symbol(node) == symbol; };
  syntax::walk_preorder_with_ancestors(tree, tree.root(), [&](TSNode node, std::span<const TSNode> ancestors) {
    const std::size_t depth = ancestors.size();
    callees.resize(depth);
    if (depth == 0) return true;
    const TSSymbol symbol = ts_node_symbol(node);
    const TSNode parent = ancestors[depth - 1];
    if (depth - 1 <= kMaxCallDepth && is(parent, kinds.call)) {
      if (symbol == kinds.identifier) {
        callees[depth - 1].push_back(node);
        found.named.emplace_back(parent, node);
      } else if (symbol == kinds.arguments) {
        for (const TSNode callee : callees[depth - 1]) found.with_arguments.emplace_back(callee, node);
      }
    }
    if (symbol == kinds.content && depth >= 4 && depth - 4 <= kMaxCallDepth && is(parent, kinds.string) &&
        is(ancestors[depth - 2], kinds.argument) && is(ancestors[depth - 3], kinds.arguments) &&
        is(ancestors[depth - 4], kinds.call)) {
      for (const TSNode callee : callees[depth - 4]) found.string_arguments.emplace_back(callee, node);
    }
    // Below a call's depth bound only the argument strings of its calls.
    return depth < kMaxCallDepth + 4;
  });
  return found;
}

std::vector<ScopedDependency> parse_build_gradle(std::string_view content, std::string_view shown,
                                                std::chrono::milliseconds time_limit) {
  std::vector<ScopedDependency> out;
  const std::optional<syntax::Tree> tree = syntax::parse_file(Grammar::Kotlin, content, shown, time_limit);
  if (!tree) return out;
  const FirstStrings strings(*tree, tree->root());
  for (const auto& [scope_node, arguments] : find_calls(*tree).with_arguments) {
    const std::string_view name = tree->text(scope_node);
    if (!is_accepted_scope(name)) continue;
    const DependencyScope scope = DependencyScope::parse(name);
    for (const TSNode argument : syntax::children(arguments)) {
      if (!is_kind(argument, "value_argument")) continue;
      if (std::optional<GradleDependency> dependency = declared_dependency(argument, content, strings)) {
        out.emplace_back(scope, std::move(*dependency));
      }
    }
  }
  if (!syntax::finished_in_time(*tree, shown)) out.clear();
  return out;
}

std::vector<std::string> module_dependencies(std::string_view content, const std::filesystem::path& script) {
  std::vector<std::string> dependencies;
  if (!support::paths::to_text(script).ends_with(".kts")) {
    // A Groovy script, read as Groovy.
    for (const jvm::ScriptDeclaration& declaration : jvm::script_declarations(content)) {
      if (!declaration.accessor.empty() || !is_accepted_scope(declaration.configuration)) continue;
      const bool test = jvm::is_test_declaration(declaration);
      if (!test) dependencies.push_back(jvm::dependency_name(declaration.dependency));
    }
    return dependencies;
  }
  for (const auto& [scope, dependency] : parse_build_gradle(content, support::paths::to_text(script))) {
    const bool test = scope.kind == DependencyScope::Kind::TestImplementation ||
                      (scope.kind == DependencyScope::Kind::Other && jvm::names_tests(scope.other));
    if (!test) dependencies.push_back(jvm::dependency_name(dependency));
  }
  return dependencies;
}

std::vector<GradleModule> parse_settings_gradle(std::string_view content, std::string_view shown,
                                                std::chrono::milliseconds time_limit) {
  std::vector<GradleModule> found;
  const std::optional<syntax::Tree> tree = syntax::parse_file(Grammar::Kotlin, content, shown, time_limit);
  if (!tree) return found;
  const ScriptCalls calls = find_calls(*tree);
  for (const auto& [callee, string] : calls.string_arguments) {
    if (tree->text(callee) != "include") continue;
    const std::string_view path = without_leading_colons(tree->text(string));
    if (!path.empty() && text::is_valid_utf8(path)) found.push_back(GradleModule{std::string(path)});
  }
  if (found.empty()) {
    // A call inside one read already adds only strings read before, so it is
    // passed over: reading each of many nested calls would be quadratic.
    uint32_t read_up_to = 0;
    for (const auto& [call, callee] : calls.named) {
      if (tree->text(callee) != "include" || ts_node_end_byte(call) <= read_up_to) continue;
      extract_strings_from_node(*tree, call, found);
      read_up_to = ts_node_end_byte(call);
    }
  }
  std::vector<GradleModule> modules;
  if (!syntax::finished_in_time(*tree, shown)) return modules;
  std::set<std::string, std::less<>> seen;
  for (GradleModule& module : found) {
    if (seen.insert(module.path).second) modules.push_back(std::move(module));
  }
  return modules;
}

std::optional<std::string> extract_first_string(const syntax::Tree& tree, TSNode node) {
  return FirstStrings(tree, node).below(node);
}

void extract_strings_from_node(const syntax::Tree& tree, TSNode node, std::vector<GradleModule>& modules) {
  const std::string_view source = tree.source();
  syntax::walk_preorder(tree, node, [&](TSNode child) {
    if (ts_node_eq(child, node)) return true;
    if (!is_kind(child, "string_content") && !is_kind(child, "string_literal")) return true;
    const std::string_view written = syntax::node_text(child, source);
    if (!text::is_valid_utf8(written)) return true;
    const std::string_view path = without_leading_colons(trim_char(trim_char(written, '"'), '\''));
    if (!path.empty()) modules.push_back(GradleModule{std::string(path)});
    return false;
  });
}

}  // namespace quillbarrow::scanner::kotlin::gradle_parser
