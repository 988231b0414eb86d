// Nothing is read or written through a link that leads out of the workspace:
// each row lays out a workspace holding such a link (or a harmless one) and
// runs one command of the whole program over it.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/command_testing.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::cli {
namespace {

namespace stdfs = std::filesystem;
using testing::run_quillbarrow;
using testkit::read_file;

constexpr const char* kSecret = "SECRET_TOKEN=hunter2";

struct Place {
  const testkit::TempDir& workspace;
  const testkit::TempDir& outside;
};

struct LinkCase {
  const char* name;
  std::function<void(const Place&)> lay_out;
  std::vector<std::string> args;  // after "-p <workspace>"
  int code;
  std::string err;  // {WS} stands for the workspace, {OUT} for the outside directory
  std::function<void(const Place&, const testing::RunOutcome&)> check;
};

std::string expand(std::string text, const Place& place) {
  for (const auto& [key, value] : {std::pair{std::string("{WS}"), place.workspace.path().string()},
                                   std::pair{std::string("{OUT}"), place.outside.path().string()}}) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

void javascript_package(const Place& place) {
  place.workspace.write("package.json", R"({"name": "web"})");
  place.workspace.write("src/app.js", "import a from './lib.js';\n");
}

const LinkCase kLinkCases[] = {
    {"source file linked from outside",
     [](const Place& place) {
       javascript_package(place);
       place.outside.write("leak.js", std::string("import x from '") + kSecret + "';\n");
       stdfs::create_symlink(place.outside.path() / "leak.js", place.workspace.path() / "src/leak.js");
     },
     {"-l", "javascript", "scan"}, 0, " WARN Skipping {WS}/src/leak.js outside the workspace root\n",
     [](const Place&, const testing::RunOutcome& run) {
       EXPECT_THAT(run.out, ::testing::HasSubstr("src/app.js"));
       EXPECT_THAT(run.out, ::testing::Not(::testing::HasSubstr("leak")));
     }},
    {"PHP source file linked from outside",
     [](const Place& place) {
       place.workspace.write("composer.json", R"({"name": "acme/blog", "autoload": {"psr-4": {"App\\": "src/"}}})");
       place.workspace.write("src/A.php", "<?php\nnamespace App;\n");
       place.outside.write("B.php", std::string("<?php\nnamespace App;\nuse App\\") + kSecret + ";\n");
       stdfs::create_symlink(place.outside.path() / "B.php", place.workspace.path() / "src/B.php");
     },
     {"-l", "php", "scan"}, 0, " WARN Skipping {WS}/src/B.php outside the workspace root\n",
     [](const Place&, const testing::RunOutcome& run) {
       EXPECT_THAT(run.out, ::testing::HasSubstr("src/A.php"));
       EXPECT_THAT(run.out, ::testing::Not(::testing::HasSubstr("SECRET")));
     }},
    {"Python source file linked from outside",
     [](const Place& place) {
       place.workspace.write("pyproject.toml", "[project]\nname = \"app\"\n");
       place.workspace.write("app/__init__.py", "import os\n");
       place.outside.write("leak.py", std::string("import ") + kSecret + "\n");
       stdfs::create_symlink(place.outside.path() / "leak.py", place.workspace.path() / "app/leak.py");
     },
     {"-l", "python", "scan"}, 0, " WARN Skipping {WS}/app/leak.py outside the workspace root\n",
     [](const Place&, const testing::RunOutcome& run) {
       EXPECT_THAT(run.out, ::testing::HasSubstr("__init__"));
       EXPECT_THAT(run.out, ::testing::Not(::testing::HasSubstr("leak")));
     }},
    {"Go source file linked from outside",
     [](const Place& place) {
       place.workspace.write("go.mod", "module example.com/app\n\ngo 1.22\n");
       place.workspace.write("main.go", "package main\n\nimport \"example.com/app/lib\"\n");
       place.outside.write("leak.go", std::string("package main\n\nimport \"example.com/app/") + kSecret + "\"\n");
       stdfs::create_symlink(place.outside.path() / "leak.go", place.workspace.path() / "leak.go");
     },
     {"-l", "go", "scan"}, 0, " WARN Skipping {WS}/leak.go outside the workspace root\n",
     [](const Place&, const testing::RunOutcome& run) {
       EXPECT_THAT(run.out, ::testing::HasSubstr("main.go"));
       EXPECT_THAT(run.out, ::testing::Not(::testing::HasSubstr("leak")));
     }},
    {"Dart source file linked from outside",
     [](const Place& place) {
       place.workspace.write("pubspec.yaml", "name: app\n");
       place.workspace.write("lib/app.dart", "import 'package:app/util.dart';\n");
       place.outside.write("leak.dart", std::string("import 'package:app/") + kSecret + ".dart';\n");
       stdfs::create_symlink(place.outside.path() / "leak.dart", place.workspace.path() / "lib/leak.dart");
     },
     {"-l", "dart", "scan"}, 0, " WARN Skipping {WS}/lib/leak.dart outside the workspace root\n",
     [](const Place&, const testing::RunOutcome& run) {
       EXPECT_THAT(run.out, ::testing::HasSubstr("lib/app.dart"));
       EXPECT_THAT(run.out, ::testing::Not(::testing::HasSubstr("leak")));
     }},
    {"C# source file linked from outside",
     [](const Place& place) {
       place.workspace.write("App/App.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\"></Project>\n");
       place.workspace.write("App/Program.cs", "namespace App;\n");
       place.outside.write("Leak.cs", std::string("using ") + kSecret + ";\nnamespace App;\n");
       stdfs::create_symlink(place.outside.path() / "Leak.cs", place.workspace.path() / "App/Leak.cs");
     },
     {"-l", "csharp", "scan"}, 0, " WARN Skipping {WS}/App/Leak.cs outside the workspace root\n",
     [](const Place&, const testing::RunOutcome& run) {
       EXPECT_THAT(run.out, ::testing::HasSubstr("App/Program"));
       EXPECT_THAT(run.out, ::testing::Not(::testing::HasSubstr("Leak")));
     }},
    {"Java source file linked from outside",
     [](const Place& place) {
       place.workspace.write("settings.gradle", "rootProject.name = 'app'\n");
       place.workspace.write("build.gradle", "plugins { id 'java' }\n");
       place.workspace.write("src/main/java/app/App.java", "package app;\nclass App {}\n");
       place.outside.write("Leak.java", std::string("package app;\nimport ") + kSecret + ";\nclass Leak {}\n");
       stdfs::create_symlink(place.outside.path() / "Leak.java", place.workspace.path() / "src/main/java/app/Leak.java");
     },
     {"-l", "java", "scan"}, 0, " WARN Skipping {WS}/src/main/java/app/Leak.java outside the workspace root\n",
     [](const Place&, const testing::RunOutcome& run) {
       EXPECT_THAT(run.out, ::testing::HasSubstr("app/App"));
       EXPECT_THAT(run.out, ::testing::Not(::testing::HasSubstr("Leak")));
     }},
    {"Kotlin source file linked from outside",
     [](const Place& place) {
       place.workspace.write("settings.gradle.kts", "rootProject.name = \"app\"\n");
       place.workspace.write("build.gradle.kts", "plugins { java }\n");
       place.workspace.write("src/main/kotlin/app/K.kt", "package app\nclass K\n");
       place.outside.write("Leak.kt", std::string("package app\nimport ") + kSecret + "\n");
       stdfs::create_symlink(place.outside.path() / "Leak.kt", place.workspace.path() / "src/main/kotlin/app/Leak.kt");
     },
     {"-l", "kotlin", "scan"}, 0, " WARN Skipping {WS}/src/main/kotlin/app/Leak.kt outside the workspace root\n",
     [](const Place&, const testing::RunOutcome& run) {
       EXPECT_THAT(run.out, ::testing::HasSubstr("app/K"));
       EXPECT_THAT(run.out, ::testing::Not(::testing::HasSubstr("Leak")));
     }},
    {"Rust module file linked from outside",
     [](const Place& place) {
       place.workspace.write("Cargo.toml", "[package]\nname = \"app\"\n");
       place.workspace.write("src/lib.rs", "mod leak;\nmod util;\n");
       place.workspace.write("src/util.rs", "pub fn f() {}\n");
       place.outside.write("leak.rs", std::string("use ") + kSecret + ";\n");
       stdfs::create_symlink(place.outside.path() / "leak.rs", place.workspace.path() / "src/leak.rs");
     },
     {"-l", "rust", "scan"}, 0, " WARN Skipping {WS}/src/leak.rs outside the workspace root\n",
     [](const Place&, const testing::RunOutcome& run) {
       EXPECT_THAT(run.out, ::testing::HasSubstr("util"));
       EXPECT_THAT(run.out, ::testing::Not(::testing::HasSubstr("leak")));
     }},
    {"source file linked inside the workspace",
     [](const Place& place) {
       javascript_package(place);
       stdfs::create_symlink("app.js", place.workspace.path() / "src/again.js");
     },
     {"-l", "javascript", "scan"}, 0, "",
     [](const Place&, const testing::RunOutcome& run) { EXPECT_THAT(run.out, ::testing::HasSubstr("src/again.js")); }},
    {"configuration linked from outside is not read",
     [](const Place& place) {
       place.outside.write(".env", std::string(kSecret) + "\n");
       stdfs::create_symlink(place.outside.path() / ".env", place.workspace.path() / "quillbarrow.yaml");
     },
     {"read-config"}, 3,
     "ERROR Failed to load configuration: {WS}/quillbarrow.yaml links outside the workspace; refusing to read it\n",
     [](const Place&, const testing::RunOutcome& run) { EXPECT_EQ(run.out, ""); }},
    {"configuration linked from outside stops an analysis",
     [](const Place& place) {
       javascript_package(place);
       place.outside.write(".env", std::string(kSecret) + "\n");
       stdfs::create_symlink("../" + place.outside.path().filename().string() + "/.env",
                             place.workspace.path() / "quillbarrow.yml");
     },
     {"-l", "javascript", "check-circles"}, 3,
     "ERROR Failed to load configuration: {WS}/quillbarrow.yml links outside the workspace; refusing to read it\n",
     nullptr},
    {"configuration linked from outside is not written",
     [](const Place& place) {
       place.outside.write(".bashrc", "alias ls=ls\n");
       stdfs::create_symlink(place.outside.path() / ".bashrc", place.workspace.path() / "quillbarrow.yaml");
     },
     {"write-config", "-c", R"({"layers": [{"name": "ui"}]})"}, 3,
     "ERROR Failed to save configuration: {WS}/quillbarrow.yaml links outside the workspace; refusing to write it\n",
     [](const Place& place, const testing::RunOutcome& run) {
       EXPECT_EQ(run.out, "");
       EXPECT_EQ(read_file(place.outside.path() / ".bashrc"), "alias ls=ls\n");
       EXPECT_TRUE(stdfs::is_symlink(place.workspace.path() / "quillbarrow.yaml"));
     }},
    {"a dangling link to outside is not written either",
     [](const Place& place) {
       stdfs::create_symlink(place.outside.path() / "new.yaml", place.workspace.path() / "quillbarrow.yaml");
     },
     {"write-config", "-c", "{}"}, 3,
     "ERROR Failed to save configuration: {WS}/quillbarrow.yaml links outside the workspace; refusing to write it\n",
     [](const Place& place, const testing::RunOutcome&) {
       EXPECT_FALSE(stdfs::exists(place.outside.path() / "new.yaml"));
     }},
    {"configuration linked inside the workspace is written through the link",
     [](const Place& place) {
       place.workspace.write("config/rules.yaml", "{}\n");
       stdfs::create_symlink("config/rules.yaml", place.workspace.path() / "quillbarrow.yaml");
     },
     {"write-config", "-c", R"({"layers": [{"name": "ui"}]})"}, 0,
     " INFO Saved configuration to: {WS}/quillbarrow.yaml\n",
     [](const Place& place, const testing::RunOutcome&) {
       EXPECT_EQ(read_file(place.workspace.path() / "config/rules.yaml"), "layers:\n- name: ui\n");
       EXPECT_TRUE(stdfs::is_symlink(place.workspace.path() / "quillbarrow.yaml"));
     }},
    {"a file of two hard links is written in place",
     [](const Place& place) {
       const stdfs::path written = place.workspace.write("quillbarrow.yaml", "{}\n");
       stdfs::create_hard_link(written, place.workspace.path() / "copy.yaml");
     },
     {"write-config", "-c", R"({"layers": [{"name": "ui"}]})"}, 0,
     " INFO Saved configuration to: {WS}/quillbarrow.yaml\n",
     [](const Place& place, const testing::RunOutcome&) {
       EXPECT_EQ(read_file(place.workspace.path() / "copy.yaml"), "layers:\n- name: ui\n");
       EXPECT_EQ(stdfs::hard_link_count(place.workspace.path() / "quillbarrow.yaml"), 2u);
     }},
};

class LinkCases : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkCases, NothingIsReadOrWrittenOutsideTheWorkspace) {
  const LinkCase& c = GetParam();
  testkit::TempDir workspace;
  testkit::TempDir outside;
  const Place place{workspace, outside};
  c.lay_out(place);
  std::vector<std::string> args = {"-p", workspace.path().string()};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const testing::RunOutcome run = run_quillbarrow(args);
  EXPECT_EQ(run.code, c.code) << run.err;
  // Only the lines of the case; the scan's own INFO lines vary.
  std::string err;
  for (std::size_t start = 0; start < run.err.size();) {
    const std::size_t end = run.err.find('\n', start);
    const std::string line = run.err.substr(start, end - start + 1);
    if (!line.starts_with(" INFO") || line.starts_with(" INFO Saved")) err += line;
    start = end == std::string::npos ? run.err.size() : end + 1;
  }
  EXPECT_EQ(err, expand(c.err, place));
  EXPECT_THAT(run.err, ::testing::Not(::testing::HasSubstr("SECRET")));
  if (c.check) c.check(place, run);
}

INSTANTIATE_TEST_SUITE_P(Boundary, LinkCases, ::testing::ValuesIn(kLinkCases), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

}  // namespace
}  // namespace quillbarrow::cli
