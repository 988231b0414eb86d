#pragma once
// Gradle scripts as the Java scanner reads them: regular expressions over the
// raw text, never a syntax tree, so both dialects (Groovy and Kotlin DSL) go
// through the same patterns. Nothing here knows about comments or string
// literals: a declaration inside a comment is found like any other. Every
// function is pure and cannot fail.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scanner/jvm/build.h"

namespace quillbarrow::scanner::java::gradle_parser {

// The configuration named in a dependency declaration.
struct DependencyScope {
  enum class Kind { Implementation, Api, CompileOnly, RuntimeOnly, TestImplementation, Compile, TestCompile, Other };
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

// The 14 configuration names a declaration may start with.
bool is_dependency_scope(std::string_view name);

// The declarations of a build script: every match of the first pattern, then
// of the second, and so on, each in text order; repeats removed (the first
// stays).
std::vector<ScopedDependency> parse_build_gradle(std::string_view content);

// The projects a Groovy settings script includes, each once, in the order
// found. includeBuild names a build of its own, never a project.
std::vector<GradleModule> parse_settings_gradle(std::string_view content);

// The same for a Kotlin-DSL settings script.
std::vector<GradleModule> parse_settings_gradle_kts(std::string_view content);

}  // namespace quillbarrow::scanner::java::gradle_parser
