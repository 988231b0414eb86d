#include "scanner/go/package_finder.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log.h"
#include "testkit/blocks.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::go::package_finder {
namespace {

namespace stdfs = std::filesystem;
using core::BuildingBlock;
using testkit::paths_of;
using testkit::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> dependency_names(const BuildingBlock& block) {
  std::vector<std::string> out;
  for (const core::DependencyReference& reference : block.dependencies) {
    EXPECT_EQ(reference.item, reference.package);
    EXPECT_EQ(reference.module_path, std::nullopt);
    EXPECT_EQ(reference.location, std::nullopt);
    out.push_back(reference.package);
  }
  return out;
}

struct GoWorkCase {
  const char* name;
  std::string go_work;
  std::vector<std::string> paths;     // of the blocks found
  std::vector<std::string> warnings;  // {root} stands for the root
};

std::string with_root(std::string text, const stdfs::path& root) {
  const std::string marker = "{root}";
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
    text.replace(at, marker.size(), root.native());
  }
  return text;
}

// Modules a, b and c (module paths corp/a ...) lie below the root of every
// case; the root's own go.mod counts only when go.work uses ".".
TEST(ReadGoWorkWorkspace, UseDirectives) {
  const GoWorkCase cases[] = {
      {"only a go directive", "go 1.22\n", {}, {" WARN go.work file at {root}/go.work has no `use` directives"}},
      {"one-line block", "go 1.22\nuse ( ./a )\nuse ./b\n", {"a", "b"}, {}},
      {"block with comments", "use (\n\t./b // the second\n  ./a\n// ./c\n)\n", {"b", "a"}, {}},
      {"comment after the opening", "use ( // services\n  ./c\n)\n", {"c"}, {}},
      {"single-line use with comment", "use ./a // first\nuse\t./b\n", {"a"}, {}},
      {"one-character entry", "use (\nc\n)\n", {"c"}, {}},
      {"named twice", "use (\n  ./a\n  a/\n  a//\n)\nuse ./a\n", {"a"}, {}},
      {"the root", "use .\n", {""}, {}},
      {"CRLF", "go 1.22\r\nuse (\r\n  ./b\r\n  ./a // x\r\n)\r\n", {"b", "a"}, {}},
      {"missing directory", "use (\n  ./gone\n  ./a\n)\n", {"a"},
       {" WARN go.work references directory that does not exist: {root}/gone"}},
      {"directory without go.mod", "use ./empty\nuse ./b\n", {"b"},
       {" WARN Failed to read Go module at {root}/empty: Failed to read {root}/empty/go.mod: No such file or directory "
        "(os error 2)"}},
      {"other directives", "go 1.22\ntoolchain go1.22.1\nreplace corp/a => ./a\nuse ./c\n", {"c"}, {}},
  };
  for (const GoWorkCase& c : cases) {
    TempDir dir;
    dir.write("go.mod", "module corp/root\n");
    dir.write("a/go.mod", "module corp/a\n");
    dir.write("b/go.mod", "module corp/b\n");
    dir.write("c/go.mod", "module corp/c\n");
    dir.mkdir("empty");
    dir.write("go.work", c.go_work);

    support::log::Capture log;
    auto modules = read_go_workspace(dir.path());
    ASSERT_TRUE(modules.ok()) << c.name << ": " << modules.error().message;
    EXPECT_EQ(paths_of(*modules), c.paths) << c.name;
    std::vector<std::string> warnings;
    for (const std::string& warning : c.warnings) warnings.push_back(with_root(warning, dir.path()));
    EXPECT_EQ(log.lines(), warnings) << c.name;
  }
}

TEST(ReadGoWorkWorkspace, DirectoriesOutsideTheRootAreSkipped) {
  TempDir outside;
  outside.write("lib/go.mod", "module corp/lib\n");
  TempDir dir;
  dir.write("a/go.mod", "module corp/a\n");
  stdfs::create_directory_symlink(outside.path() / "lib", dir.path() / "linked");
  dir.write("go.work", "use (\n  ./linked\n  " + outside.path().native() + "/lib\n  ../" +
                           outside.path().filename().native() + "/lib\n  ./a\n)\n");

  support::log::Capture log;
  auto modules = read_go_workspace(dir.path());
  ASSERT_TRUE(modules.ok()) << modules.error().message;
  EXPECT_THAT(paths_of(*modules), ElementsAre("a"));
  const std::string suffix = " outside the workspace root";
  EXPECT_THAT(log.lines(),
              ElementsAre(" WARN Skipping " + (dir.path() / "linked").native() + suffix,
                          " WARN Skipping " + outside.path().native() + "/lib" + suffix,
                          " WARN Skipping " + (dir.path() / "..").native() + "/" +
                              outside.path().filename().native() + "/lib" + suffix));
}

TEST(ReadGoWorkWorkspace, AnAbsoluteDirectoryInsideTheRootIsTheRelativeOne) {
  TempDir dir;
  dir.write("apps/a/go.mod", "module corp/a\n");
  dir.write("apps/b/go.mod", "module corp/b\n");
  dir.write("go.work", "use (\n  " + (dir.path() / "apps/a").native() + "\n  ./apps/b\n  ./apps/a\n)\n");

  support::log::Capture log;
  auto modules = read_go_workspace(dir.path());
  ASSERT_TRUE(modules.ok()) << modules.error().message;
  EXPECT_THAT(paths_of(*modules), ElementsAre("apps/a", "apps/b"));
  EXPECT_THAT(log.lines(), ::testing::IsEmpty());
}

TEST(ReadGoWorkWorkspace, UnreadableGoWorkFailsTheScan) {
  TempDir dir;
  dir.mkdir("go.work");
  auto modules = read_go_workspace(dir.path());
  ASSERT_FALSE(modules.ok());
  EXPECT_EQ(modules.error().message, "Is a directory (os error 21)");
}

TEST(ReadGoWorkspace, RootModuleComesBeforeSubdirectories) {
  TempDir dir;
  dir.write("go.mod", "module example.com/corp/shop\n");
  dir.write("a/go.mod", "module corp/a\n");
  auto modules = read_go_workspace(dir.path());
  ASSERT_TRUE(modules.ok());
  ASSERT_EQ(modules->size(), 1u);
  EXPECT_EQ(modules->front().name, "shop");
  EXPECT_EQ(modules->front().path, "");
  EXPECT_EQ(modules->front().kind, core::BuildingBlockKind::Package);
  EXPECT_EQ(modules->front().language, core::Language::Go);
  EXPECT_EQ(modules->front().loc, std::nullopt);

  dir.write("go.mod", "go 1.22\n");
  modules = read_go_workspace(dir.path());
  ASSERT_FALSE(modules.ok());
  EXPECT_EQ(modules.error().message, "Could not extract module path from " + (dir.path() / "go.mod").native());
}

TEST(DiscoverGoModulesInSubdirs, ImmediateSubdirectoriesInNameOrder) {
  TempDir dir;
  dir.write("b/go.mod", "module corp/b\n");
  dir.write("a/go.mod", "module corp/a\n");
  dir.write("vendor/go.mod", "module corp/vendor\n");
  dir.write(".hidden/go.mod", "module corp/hidden\n");
  dir.write("deep/er/go.mod", "module corp/deeper\n");
  dir.write("broken/go.mod", "go 1.22\n");
  dir.write("file", "");

  support::log::Capture log;
  auto modules = read_go_workspace(dir.path());
  ASSERT_TRUE(modules.ok()) << modules.error().message;
  EXPECT_THAT(paths_of(*modules), ElementsAre("a", "b"));
  EXPECT_THAT(log.lines(), ElementsAre(" WARN Failed to read Go module at " + (dir.path() / "broken").native() +
                                       ": Could not extract module path from " +
                                       (dir.path() / "broken/go.mod").native()));

  TempDir none;
  none.write("deep/er/go.mod", "module corp/deeper\n");
  modules = read_go_workspace(none.path());
  ASSERT_FALSE(modules.ok());
  EXPECT_EQ(modules.error().message, "No Go workspace (go.work) or module (go.mod) found in: " + none.path().native());
}

TEST(ReadGoModuleFromPath, ModuleLineAndRequirements) {
  TempDir dir;
  dir.write("svc/go.mod",
            "// header\r\n"
            "module corp/first\r\n"
            "module corp/shop/api // the api\r\n"
            "\r\n"
            "require corp/a/log v1.0.0\r\n"
            "require (\r\n"
            "\tcorp/b/log v1.2.0 // indirect\r\n"
            "\tgithub.com/x/util v0.1.0\r\n"
            "\tmodule corp/inside-require\r\n"
            ")\r\n"
            "require ( // tools\n"
            "  example.com/tool v1\n"
            ")\n"
            "require (golang.org/x/skipped v1)\n"
            "replace corp/a/log => ../log\n"
            "exclude example.com/bad v1\n");
  auto module = read_go_module_from_path(dir.path() / "svc", dir.path());
  ASSERT_TRUE(module.ok()) << module.error().message;
  EXPECT_EQ(module->name, "inside-require");
  EXPECT_EQ(module->path, "svc");
  EXPECT_THAT(dependency_names(*module), ElementsAre("log", "util", "tool"));

  dir.write("svc/go.mod", "module corp/shop/api // the api\n");
  module = read_go_module_from_path(dir.path() / "svc", dir.path());
  ASSERT_TRUE(module.ok());
  EXPECT_EQ(module->name, "api");
  EXPECT_THAT(module->dependencies, IsEmpty());

  module = read_go_module_from_path(dir.path() / "missing", dir.path());
  ASSERT_FALSE(module.ok());
  EXPECT_EQ(module.error().message,
            "Failed to read " + (dir.path() / "missing/go.mod").native() + ": No such file or directory (os error 2)");
}

TEST(GoModText, SmallOperations) {
  EXPECT_EQ(normalize_dir("."), "");
  EXPECT_EQ(normalize_dir("./svc/api"), "svc/api");
  EXPECT_EQ(normalize_dir("././x"), "./x");
  EXPECT_EQ(normalize_dir("svc/"), "svc/");
  EXPECT_EQ(strip_comment("a // b // c"), "a ");
  EXPECT_EQ(strip_comment("plain"), "plain");

  NameSet taken;
  std::vector<std::string> names;
  for (const char* path : {"corp/a/log", "", "corp/b/log", "single", "x/single"}) push_dep(path, taken, names);
  EXPECT_THAT(names, ElementsAre("log", "single"));
}

}  // namespace
}  // namespace quillbarrow::scanner::go::package_finder
