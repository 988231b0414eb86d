#pragma once
// Small JavaScript workspaces written into a temporary directory, for tests
// that go through the real scanner factory.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testkit/temp_dir.h"

namespace quillbarrow::analysis::testing {

// One source file of a package, relative to the package directory.
struct SourceFile {
  std::string path;
  std::string text;
};

// A package.json naming the package, plus its files, below `directory`
// ("" for the workspace root itself).
inline void write_js_package(const testkit::TempDir& dir, std::string_view directory, std::string_view name,
                             const std::vector<SourceFile>& files, std::string_view extra_manifest = "") {
  const std::string prefix = directory.empty() ? std::string() : std::string(directory) + "/";
  dir.write(prefix + "package.json",
            "{\"name\": \"" + std::string(name) + "\"" + std::string(extra_manifest) + "}\n");
  for (const SourceFile& file : files) dir.write(prefix + file.path, file.text);
}

// A root manifest whose workspaces are every directory below packages/.
inline void write_js_monorepo_root(const testkit::TempDir& dir, std::string_view directory = "") {
  write_js_package(dir, directory, "monorepo", {}, ", \"private\": true, \"workspaces\": [\"packages/*\"]");
}

// Two packages a and b that import each other, one file each.
inline void write_two_package_cycle(const testkit::TempDir& dir, std::string_view directory = "") {
  const std::string prefix = directory.empty() ? std::string() : std::string(directory) + "/";
  write_js_monorepo_root(dir, directory);
  write_js_package(dir, prefix + "packages/a", "a", {{"src/index.ts", "import { b } from 'b';\nexport const a = 1;\n"}});
  write_js_package(dir, prefix + "packages/b", "b", {{"src/index.ts", "import { a } from 'a';\nexport const b = 2;\n"}});
}

}  // namespace quillbarrow::analysis::testing
