#pragma once
// Gradle scripts as the Kotlin scanner reads them: parsed with the Kotlin
// grammar (Kotlin-DSL and Groovy scripts alike; Groovy text counts only where
// it parses into the same call shapes) and searched by walks over their
// calls.
// Nothing fails: a script that parses into nothing known gives nothing.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "scanner/jvm/build.h"
#include "scanner/syntax.h"

namespace quillbarrow::scanner::kotlin::gradle_parser {

// The configuration named in a dependency declaration.
struct DependencyScope {
  enum class Kind { Implementation, Api, CompileOnly, RuntimeOnly, TestImplementation, Other };
  Kind kind = Kind::Other;
  std::string other;  // the name as written, for Other only

  // Exact, case-sensitive; any other name (the empty one too) is Other.
  static DependencyScope parse(std::string_view name);
  friend bool operator==(const DependencyScope&, const DependencyScope&) = default;
};

using jvm::ExternalDependency;
using jvm::GradleDependency;
using jvm::GradleModule;
using jvm::ProjectDependency;
using ScopedDependency = std::pair<DependencyScope, GradleDependency>;

// The declarations of a build script in text order, one per argument of an
// accepted configuration call (a project(...) call or a coordinates string);
// repeats are kept. `shown` names the script in log lines. Its parse and the
// work on its tree are bounded as a source file's (syntax::parse_file,
// syntax::finished_in_time): a script given up declares nothing.
std::vector<ScopedDependency> parse_build_gradle(std::string_view content, std::string_view shown = "build.gradle",
                                                std::chrono::milliseconds time_limit = kParseTimeLimit);

// What a module keeps of its build script's declarations: each dependency's
// name (jvm::dependency_name) outside test configurations, in order.
// `script` names the script in log lines.
std::vector<std::string> module_dependencies(std::string_view content, const std::filesystem::path& script);

// The projects a settings script includes, each once, without leading ":";
// only calls named exactly include count. Plain string arguments are read
// first; only when there are none are the strings anywhere inside include
// calls read (include(listOf(":a"))). Bounded as parse_build_gradle: a
// script given up includes nothing.
std::vector<GradleModule> parse_settings_gradle(std::string_view content, std::string_view shown = "settings.gradle",
                                                std::chrono::milliseconds time_limit = kParseTimeLimit);

// The calls of a script whose callee is an identifier, as the queries in
// each member's comment find them when matches start at most 64 levels
// down: each pair in the order a query search completes its matches (its
// last node's place in the text), a call of several identifier children
// once for each.
struct ScriptCalls {
  // (call_expression (identifier) @callee (value_arguments) @arguments)
  std::vector<std::pair<TSNode, TSNode>> with_arguments;
  // (call_expression (identifier) @callee (value_arguments (value_argument
  //   (string_literal (string_content) @string)))): callee and string
  std::vector<std::pair<TSNode, TSNode>> string_arguments;
  // (call_expression (identifier) @callee) @call: call and callee
  std::vector<std::pair<TSNode, TSNode>> named;
};
// One walk, as far as it gets in the file's time; compiling those queries on
// the Kotlin grammar would cost more than reading every script of a build.
ScriptCalls find_calls(const syntax::Tree& tree);

// The text of the first string_content node below `node`, a node of `tree`
// (depth first, the node itself not tested); none when there is none. This
// and the next walk as far as they get in the file's time.
std::optional<std::string> extract_first_string(const syntax::Tree& tree, TSNode node);

// Appends every string below `node` (depth first, not entering a string) as
// a module path: quotes and then leading ":" removed, empty ones skipped.
void extract_strings_from_node(const syntax::Tree& tree, TSNode node, std::vector<GradleModule>& modules);

}  // namespace quillbarrow::scanner::kotlin::gradle_parser
