/*
 * Tests of the Go module scan: read_go_workspace, both through a go.work file's use directives and
 * through the search for go.mod files below the root, plus read_go_module_from_path, parse_go_mod
 * and the small text helpers. Each test builds a directory tree in a TempDir, runs the scan while
 * support::log::Capture collects log lines, and compares block paths, names, dependency names and
 * WARN lines exactly. The table-driven tests loop over GoWorkCase or ModulesCase rows, each with a
 * fresh TempDir, and turn "{root}" in the expected warnings into that directory's path through
 * with_root before comparing.
 */
#include "scanner/go/package_finder.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/block_names.h"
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

// Besides collecting each reference's package name, this checks that every reference of a Go
// module has item equal to package and no module_path or location, so any test that calls it
// asserts those fields too; EXPECT lets the remaining references still be collected after a
// mismatch.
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

// Each pass searches from the start again, so every occurrence is replaced: with root /tmp/x,
// "{root}/gone" becomes "/tmp/x/gone".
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
  // Blocks follow the go.work order, not path order ("b", "a"). Text after "//" is dropped, but
  // not inside quotes. "./a", "a/", "a//" and a second use of "./a" all name one directory, so
  // they give one block. A go.work with no use directive still succeeds, with no blocks and one
  // warning.
  const GoWorkCase cases[] = {
      {"only a go directive", "go 1.22\n", {}, {" WARN go.work file at {root}/go.work has no `use` directives"}},
      {"one-line block", "go 1.22\nuse ( ./a )\nuse ./b\n", {"a", "b"}, {}},
      {"block with comments", "use (\n\t./b // the second\n  ./a\n// ./c\n)\n", {"b", "a"}, {}},
      {"comment after the opening", "use ( // services\n  ./c\n)\n", {"c"}, {}},
      {"single-line use with comment, a tab after use", "use ./a // first\nuse\t./b\n", {"a", "b"}, {}},
      {"quoted directories", "use \"./a\" // \"./c\"\nuse `./b`\n", {"a", "b"}, {}},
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
  // The root's go.mod exists in every case, but it becomes a block only when go.work uses ".";
  // with a go.work present, no search below the root takes place.
  for (const GoWorkCase& c : cases) {
    TempDir dir;
    dir.write("go.mod", "module corp/root\n");
    dir.write("a/go.mod", "module corp/a\n");
    dir.write("b/go.mod", "module corp/b\n");
    dir.write("c/go.mod", "module corp/c\n");
    dir.mkdir("empty");
    dir.write("go.work", c.go_work);

    // The capture must exist before the scan so its WARN lines land here, and the comparison is
    // exact, so any unexpected line fails the case.
    support::log::Capture log;
    auto modules = read_go_workspace(dir.path());
    ASSERT_TRUE(modules.ok()) << c.name << ": " << modules.error().message;
    EXPECT_EQ(paths_of(*modules), c.paths) << c.name;
    std::vector<std::string> warnings;
    for (const std::string& warning : c.warnings) warnings.push_back(with_root(warning, dir.path()));
    EXPECT_EQ(log.lines(), warnings) << c.name;
  }
}

// Three ways out of the root are tried: a link inside the root pointing outside, an absolute path,
// and a "../" path. Each is skipped with its own WARN line, and the path in the warning keeps the
// "..", unresolved.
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

// The absolute path and "./apps/a" name one directory, so the later entry is dropped and apps/a
// keeps the position of the first entry, ahead of apps/b.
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

// A go.work that cannot be read fails the whole scan with the OS error, whereas a bad use entry
// only warns.
TEST(ReadGoWorkWorkspace, UnreadableGoWorkFailsTheScan) {
  TempDir dir;
  dir.mkdir("go.work");
  auto modules = read_go_workspace(dir.path());
  ASSERT_FALSE(modules.ok());
  EXPECT_EQ(modules.error().message, "Is a directory (os error 21)");
}

TEST(ReadGoWorkspace, TheRootModuleFailsTheScan) {
  TempDir dir;
  dir.write("go.mod", "go 1.22\n");
  dir.write("a/go.mod", "module corp/a\n");
  auto modules = read_go_workspace(dir.path());
  ASSERT_FALSE(modules.ok());
  EXPECT_EQ(modules.error().message, "Could not extract module path from " + (dir.path() / "go.mod").native());
}

struct File {
  const char* path;
  const char* text;
};

// One tree of files and the "{path}={name}" pairs and log lines the search should give for it.
struct ModulesCase {
  const char* name;
  std::vector<File> files;
  std::vector<std::string> names;     // "{path}={name}" of the blocks found, in order
  std::vector<std::string> warnings;  // {root} stands for the root
};

// Also checks that every block is a Go Package with no loc; the root block's path is empty, so it
// reads "=name".
std::vector<std::string> paths_and_names(const std::vector<BuildingBlock>& modules) {
  std::vector<std::string> out;
  for (const BuildingBlock& module : modules) {
    EXPECT_EQ(module.kind, core::BuildingBlockKind::Package);
    EXPECT_EQ(module.language, core::Language::Go);
    EXPECT_EQ(module.loc, std::nullopt);
    out.push_back(module.path + "=" + module.name);
  }
  return out;
}

// Without a go.work, every go.mod below the root is a module as well, and
// modules that share a name are named by their directories.
TEST(ReadGoWorkspace, EveryModuleOfTheRepository) {
  // Path order is component by component: "a/b" comes before "a-b", because its first component
  // "a" is a prefix of "a-b", although '-' sorts before '/' in the whole strings. The name comes
  // from the module path, so grpc is "grpcx". metric and sdk/metric share "metric", so both take
  // their directories, while "a-b" and "ab" differ.
  const ModulesCase cases[] = {
      {"the root first, then the modules below in path order",
       {{"go.mod", "module corp/otel\n"},
        {"trace/go.mod", "module corp/otel/trace\n"},
        {"sdk/go.mod", "module corp/otel/sdk\n"},
        {"sdk/metric/go.mod", "module corp/otel/sdk/metric\n"},
        {"metric/go.mod", "module corp/otel/metric\n"},
        {"exporters/otlp/trace/grpc/go.mod", "module corp/otel/exporters/otlp/trace/grpcx\n"},
        {"a-b/go.mod", "module corp/a-b\n"},
        {"a/b/go.mod", "module corp/ab\n"}},
       {"=otel", "a/b=ab", "a-b=a-b", "exporters/otlp/trace/grpc=grpcx", "metric=metric", "sdk=sdk",
        "sdk/metric=sdk/metric", "trace=trace"},
       {}},
      {"no root module: every depth",
       {{"deep/er/go.mod", "module corp/deeper\n"}, {"b/go.mod", "module corp/b\n"}, {"b/c/go.mod", "module corp/c\n"}},
       {"b=b", "b/c=c", "deep/er=deeper"},
       {}},
      {"vendored, test inputs and excluded directories are not searched",
       {{"go.mod", "module corp/app\n"},
        {"vendor/corp/x/go.mod", "module corp/x\n"},
        {"Vendor/go.mod", "module corp/v\n"},  // the go tool's names are case-sensitive
        {"testdata/go.mod", "module corp/t\n"},
        {"lib/testdata/mod/go.mod", "module corp/t2\n"},
        {".hidden/go.mod", "module corp/hidden\n"},
        {"node_modules/m/go.mod", "module corp/n\n"},
        {"lib/go.mod", "module corp/lib\n"},
        {"file", ""}},
       {"=app", "Vendor=v", "lib=lib"},
       {}},
      {"folders of build output names hold modules like any other",
       {{"go.mod", "module corp/app\n"},
        {"build/go.mod", "module corp/build\n"},
        {"scripts/dist/debug/go.mod", "module corp/debug\n"},
        {"tmp/x/go.mod", "module corp/x\n"},
        {"__pycache__/go.mod", "module corp/p\n"}},
       {"=app", "build=build", "scripts/dist/debug=debug", "tmp/x=x"},
       {}},
      {"an unreadable module below is left out with a word",
       {{"go.mod", "module corp/app\n"}, {"broken/go.mod", "go 1.22\n"}, {"ok/go.mod", "module corp/ok\n"}},
       {"=app", "ok=ok"},
       {" WARN Failed to read Go module at {root}/broken: Could not extract module path from {root}/broken/go.mod"}},
      {"the root among modules alike is named \".\"",
       {{"go.mod", "module corp/metric\n"}, {"metric/go.mod", "module corp/metric/metric\n"}},
       {"=.", "metric=metric"},
       {}},
      {"names alike once \"-\" is read as \"_\"",
       {{"x/go.mod", "module corp/foo-bar\n"}, {"y/go.mod", "module corp/foo_bar\n"}, {"z/go.mod", "module corp/z\n"}},
       {"x=x", "y=y", "z=z"},
       {}},
      // log and sdk/log share "log"; bridge is then renamed after its
      // directory, which the module in old holds as its own name.
      {"a directory that is another module's name",
       {{"log/go.mod", "module corp/log\n"},
        {"sdk/log/go.mod", "module corp/sdk/log\n"},
        {"bridge/go.mod", "module corp/bridge/log\n"},
        {"old/go.mod", "module corp/bridge\n"}},
       {"bridge=bridge", "log=log", "old=old", "sdk/log=sdk/log"},
       {}},
  };
  // Each case starts from an empty TempDir, so files from one case never leak into the next.
  for (const ModulesCase& c : cases) {
    TempDir dir;
    for (const File& file : c.files) dir.write(file.path, file.text);
    support::log::Capture log;
    auto modules = read_go_workspace(dir.path());
    ASSERT_TRUE(modules.ok()) << c.name << ": " << modules.error().message;
    EXPECT_EQ(paths_and_names(*modules), c.names) << c.name;
    std::vector<std::string> warnings;
    for (const std::string& warning : c.warnings) warnings.push_back(with_root(warning, dir.path()));
    EXPECT_EQ(log.lines(), warnings) << c.name;
  }

  // The only go.mod lies under vendor, which the search does not enter, and there is no root
  // go.mod, so no module exists and the scan fails.
  TempDir none;
  none.write("vendor/go.mod", "module corp/vendor\n");
  auto modules = read_go_workspace(none.path());
  ASSERT_FALSE(modules.ok());
  EXPECT_EQ(modules.error().message, "No Go workspace (go.work) or module (go.mod) found in: " + none.path().native());
}

// Without a go.work, a required module of the workspace is referred to by
// the workspace's name for it only when a replacement by its directory
// binds it there; otherwise the go command builds with the required
// version, which keeps its whole module path, as do other modules (so that
// example.com/other/metric is not taken for the workspace's metric), each
// once. With a go.work, every module it uses is the workspace's.
TEST(ReadGoWorkspace, RequirementsNameTheModulesTheGoCommandBindsThemTo) {
  // Sorted search order makes index 1 exporters/prom, 2 fork and 4 sdk/metric. In prom, sdk/metric
  // is required twice and listed once. Its replacement "./../../sdk/metric/" reaches the workspace
  // module "sdk/metric", and the quoted "../.." reaches the root "otel". corp/otel/metric has no
  // replacement, so it keeps its full path. fork replaces it by another module, so it keeps its
  // full path too.
  TempDir dir;
  dir.write("go.mod", "module corp/otel\n");
  dir.write("metric/go.mod", "module corp/otel/metric\n");
  dir.write("sdk/metric/go.mod",
            "module corp/otel/sdk/metric\nrequire corp/otel/metric v1\nreplace corp/otel/metric => ../../metric\n");
  dir.write("exporters/prom/go.mod",
            "module corp/otel/exporters/prom\n"
            "require (\n"
            "\tcorp/otel/sdk/metric v1\n"
            "\tcorp/otel/metric v1\n"
            "\texample.com/other/metric v2\n"
            "\tcorp/otel v1\n"
            "\tcorp/otel/sdk/metric v1\n"
            ")\n"
            "replace (\n"
            "\tcorp/otel/sdk/metric v1 => ./../../sdk/metric/\n"
            "\t\"corp/otel\" => \"../..\"\n"
            ")\n");
  dir.write("fork/go.mod",
            "module corp/otel/fork\nrequire corp/otel/metric v1\nreplace corp/otel/metric => example.com/metric v1\n");
  auto modules = read_go_workspace(dir.path());
  ASSERT_TRUE(modules.ok()) << modules.error().message;
  EXPECT_EQ(paths_and_names(*modules), (std::vector<std::string>{"=otel", "exporters/prom=prom", "fork=fork",
                                                                 "metric=metric", "sdk/metric=sdk/metric"}));
  EXPECT_THAT(dependency_names((*modules)[1]),
              ElementsAre("sdk/metric", "corp/otel/metric", "example.com/other/metric", "otel"));
  EXPECT_THAT(dependency_names((*modules)[2]), ElementsAre("corp/otel/metric"));
  EXPECT_THAT(dependency_names((*modules)[4]), ElementsAre("metric"));

  // With a go.work, its order decides the blocks and fork, which it does not use, disappears;
  // replacements no longer matter, so prom's corp/otel/metric becomes "metric".
  dir.write("go.work", "use (\n\t./sdk/metric\n\t.\n\t./metric\n\t./exporters/prom\n)\n");
  modules = read_go_workspace(dir.path());
  ASSERT_TRUE(modules.ok()) << modules.error().message;
  EXPECT_EQ(paths_and_names(*modules), (std::vector<std::string>{"sdk/metric=sdk/metric", "=otel", "metric=metric",
                                                                 "exporters/prom=prom"}));
  EXPECT_THAT(dependency_names(modules->front()), ElementsAre("metric"));
  EXPECT_THAT(dependency_names((*modules)[3]), ElementsAre("sdk/metric", "metric", "example.com/other/metric", "otel"));
}

// Links below the root are not followed in the search; a go.mod a link
// leads outside the root is not read.
TEST(ReadGoWorkspace, TheSearchFollowsNoLink) {
  // The link "alias" leads to a, which is found once only, through a itself. "linked" leads
  // outside but is a directory link the search never enters, so it gives no warning. leak is a
  // real directory, but its go.mod is a link leading outside, so it is warned about and skipped.
  TempDir outside;
  outside.write("lib/go.mod", "module corp/lib\n");
  outside.write("secret.mod", "module corp/secret\n");
  TempDir dir;
  dir.write("go.mod", "module corp/app\n");
  dir.write("a/go.mod", "module corp/a\n");
  stdfs::create_directory_symlink(dir.path() / "a", dir.path() / "alias");
  stdfs::create_directory_symlink(outside.path() / "lib", dir.path() / "linked");
  dir.mkdir("leak");
  stdfs::create_symlink(outside.path() / "secret.mod", dir.path() / "leak/go.mod");

  support::log::Capture log;
  auto modules = read_go_workspace(dir.path());
  ASSERT_TRUE(modules.ok()) << modules.error().message;
  EXPECT_EQ(paths_and_names(*modules), (std::vector<std::string>{"=app", "a=a"}));
  EXPECT_THAT(log.lines(),
              ElementsAre(" WARN Skipping " + (dir.path() / "leak/go.mod").native() + " outside the workspace root"));
}

TEST(ReadGoModuleFromPath, ModuleLineAndRequirements) {
  TempDir dir;
  // The last module directive wins over "corp/first". The module line inside the require block is
  // read as a versionless requirement. "(golang.org/x/skipped", joined to its parenthesis, and
  // example.com/no-version give no requirement. The back-quoted path keeps its "//". The
  // replacement of corp/a/log does not rename it here.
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
            "  `example.com/raw//x` \"v2\"\n"
            ")\n"
            "require (golang.org/x/skipped v1)\n"
            "require example.com/no-version\n"
            "replace corp/a/log => ../log\n"
            "exclude example.com/bad v1\n");
  auto module = read_go_module_from_path(dir.path() / "svc", dir.path());
  ASSERT_TRUE(module.ok()) << module.error().message;
  // Inside a require block a line is a requirement, which the go command
  // refuses without a version.
  EXPECT_EQ(module->name, "api");
  EXPECT_EQ(module->path, "svc");
  EXPECT_THAT(dependency_names(*module), ElementsAre("corp/a/log", "corp/b/log", "github.com/x/util",
                                                     "example.com/tool", "example.com/raw//x"));

  // A quoted module path is the path, not its quotes.
  for (const char* quoted : {"module \"example.com/q\"\n", "module `example.com/q` // q\n",
                             "module \"example.com/\\x71\"\n", "module (\n\texample.com/q\n)\n"}) {
    dir.write("svc/go.mod", quoted);
    module = read_go_module_from_path(dir.path() / "svc", dir.path());
    ASSERT_TRUE(module.ok()) << quoted;
    EXPECT_EQ(module->name, "q") << quoted;
  }

  // A go.mod with only a module line gives a block with no dependencies.
  dir.write("svc/go.mod", "module corp/shop/api // the api\n");
  module = read_go_module_from_path(dir.path() / "svc", dir.path());
  ASSERT_TRUE(module.ok());
  EXPECT_EQ(module->name, "api");
  EXPECT_THAT(module->dependencies, IsEmpty());

  // A directory without a go.mod fails with the go.mod path and the OS error in the message.
  module = read_go_module_from_path(dir.path() / "missing", dir.path());
  ASSERT_FALSE(module.ok());
  EXPECT_EQ(module.error().message,
            "Failed to read " + (dir.path() / "missing/go.mod").native() + ": No such file or directory (os error 2)");
}

TEST(GoModText, ReplacementsAndIgnores) {
  // Versions on either side of "=>" are dropped, quotes are removed while a "//" inside them is
  // kept, and "corp/broken =>" with no target yields no replacement. The Windows path is kept as
  // written, and ignores keep their "./".
  const GoMod parsed = parse_go_mod(
      "module corp/app\n"
      "replace corp/a => ../a\n"
      "replace corp/b v1.2.0 => corp/fork/b v1.3.0 // a fork\n"
      "replace (\n"
      "\t\"corp/c\" => \"./c//x\"\n"
      "\tcorp/broken =>\n"
      "\tcorp/d => C:\\src\\d\n"
      ")\n"
      "ignore ./node_modules\n"
      "ignore (\n\tstatic\n\tcontent/html // generated\n)\n");
  std::vector<std::string> replacements;
  for (const GoReplacement& r : parsed.replacements) replacements.push_back(r.module_path + " => " + r.target);
  EXPECT_THAT(replacements, ElementsAre("corp/a => ../a", "corp/b => corp/fork/b", "corp/c => ./c//x",
                                        "corp/d => C:\\src\\d"));
  EXPECT_THAT(parsed.ignores, ElementsAre("./node_modules", "static", "content/html"));
  for (const char* directory : {".", "..", "./c", "../a", "/abs", ".\\w", "..\\w", "\\w", "C:\\d", "c:/d"}) {
    EXPECT_TRUE(is_directory_path(directory)) << directory;
  }
  // ".x" is not "." or ".." followed by a separator, and "c" has no colon, so both read as module
  // paths.
  for (const char* module : {"corp/fork/b", "example.com/x", ".x", "c"}) EXPECT_FALSE(is_directory_path(module)) << module;
}

TEST(GoModText, SmallOperations) {
  // Only one leading "./" is removed and a trailing "/" is kept. strip_comment ignores quotes and
  // keeps the space before "//".
  EXPECT_EQ(normalize_dir("."), "");
  EXPECT_EQ(normalize_dir("./svc/api"), "svc/api");
  EXPECT_EQ(normalize_dir("././x"), "./x");
  EXPECT_EQ(normalize_dir("svc/"), "svc/");
  EXPECT_EQ(strip_comment("a // b // c"), "a ");
  EXPECT_EQ(strip_comment("plain"), "plain");
}

}  // namespace
}  // namespace quillbarrow::scanner::go::package_finder
