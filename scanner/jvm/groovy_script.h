#pragma once
// Gradle scripts read by their tokens, as Groovy reads them: single-,
// double- and triple-quoted strings, comments, calls with or without
// parentheses and with several arguments. Kotlin-DSL scripts lex the same
// way for the shapes looked for here, so the test-scope dependencies of
// either dialect are read through it too. Nothing is run and nothing fails:
// text that is no known shape gives nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/jvm/build.h"

namespace quillbarrow::scanner::jvm {

// One declaration of a dependencies block: the configuration as written
// (implementation, testImplementation, ...), whether it stands in the block
// of a test source set (kotlin { sourceSets { jvmTest { dependencies { ... }
// } } }), and what it names: a project(...) (its path, ":" read as "/"), a
// type-safe accessor (`accessor`, as written after "projects."), or
// coordinates ("group:artifact", the version cut).
// `line` is the script's line (1-based) where the declaration's argument
// starts; equality leaves it out.
struct ScriptDeclaration {
  std::string configuration;
  bool in_test_set = false;
  GradleDependency dependency;
  std::string accessor;  // set for an accessor; `dependency` is then empty
  std::uint64_t line = 0;
  friend bool operator==(const ScriptDeclaration& a, const ScriptDeclaration& b) {
    return a.configuration == b.configuration && a.in_test_set == b.in_test_set && a.dependency == b.dependency &&
           a.accessor == b.accessor;
  }
};

// Every declaration a script makes, in text order: a call whose callee is
// one identifier, at the start of a statement, with arguments in
// parentheses or, without them, up to the end of its line (a line ending in
// "," goes on); one declaration per argument that names a project, an
// accessor or coordinates (testFixtures(project(':c')) and
// platform(project(':c')) name the project).
std::vector<ScriptDeclaration> script_declarations(std::string_view script);

// The same, and whether any call stands in a `dependencies` block (what it
// declares known or not: implementation(libs.okio) counts).
struct ScriptDependencies {
  std::vector<ScriptDeclaration> declarations;
  bool declares = false;
};
ScriptDependencies read_script_dependencies(std::string_view script);

// The projects a Groovy settings script includes by string literals, in
// order, each once, leading ":" removed: every string argument of an
// `include` call (and of `includeFlat` when `flat`), in lists too; a
// double-quoted string holding "$" is passed over (its path is known only
// when the script runs).
std::vector<GradleModule> groovy_includes(std::string_view script, bool flat = false);

// Whether a declaration's configuration is one of test code: it names tests
// (names_tests) or stands in a test source set's block.
bool is_test_declaration(const ScriptDeclaration& declaration);

}  // namespace quillbarrow::scanner::jvm
