// Nothing is read or written through a link that leads out of the workspace:
// each row lays out a workspace holding such a link (or a harmless one) and
// runs one command of the whole program over it.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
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

// Marker text placed only in files outside the workspace. Each row fails if "SECRET" shows on
// either stream, which would mean something was read through a link.
constexpr const char* kSecret = "SECRET_TOKEN=hunter2";

// Both members refer to temporary directories owned by the test body, so a Place must not outlive
// that body. Rows only receive it during lay_out and check.
struct Place {
  const testkit::TempDir& workspace;
  const testkit::TempDir& outside;
};

struct LinkCase {
  const char* name;
  // Receives both directories, to write files into and to link between.
  std::function<void(const Place&)> lay_out;
  std::vector<std::string> args;  // after "-p <workspace>"
  // Across the rows, 0 means the scan finished, 2 a scan stopped by a linked root manifest and 3 a
  // refused configuration.
  int code;
  std::string err;  // {WS} stands for the workspace, {OUT} for the outside directory
  // May be null when the exit status and standard error already say enough.
  std::function<void(const Place&, const testing::RunOutcome&)> check;
};

// Replaces every {WS} and {OUT} with the two directory paths, so "{WS}/go.work" becomes the
// workspace path followed by "/go.work".
std::string expand(std::string text, const Place& place) {
  for (const auto& [key, value] : {std::pair{std::string("{WS}"), place.workspace.path().string()},
                                   std::pair{std::string("{OUT}"), place.outside.path().string()}}) {
    // The next search starts after the inserted value, so text inside a directory path is never
    // searched again, and the loop cannot run forever on a value that holds its own key.
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

// The smallest JavaScript package: a named manifest and one source file that the checks later find
// as "src/app.js". Its src directory is also where several rows place their links.
void javascript_package(const Place& place) {
  place.workspace.write("package.json", R"({"name": "web"})");
  place.workspace.write("src/app.js", "import a from './lib.js';\n");
}

// Lays `relative` out in the workspace as a link to a file of that name
// outside it, holding `contents`.
void link_from_outside(const Place& place, const std::string& relative, const std::string& contents) {
  // The outside file gets the same relative path as the link, so "leak/Cargo.toml" outside is what
  // "leak/Cargo.toml" in the workspace points to. The target is absolute, so the link resolves
  // wherever it sits.
  const stdfs::path target = place.outside.write(relative, contents);
  const stdfs::path link = place.workspace.path() / relative;
  // Parents are made first because creating a link does not make them. For a root file such as
  // "Cargo.toml" the parent is the workspace itself, which already exists.
  stdfs::create_directories(link.parent_path());
  stdfs::create_symlink(target, link);
}

// A check that only asks standard output to hold `text`. It serves rows whose point is that the
// rest of the workspace was still scanned.
std::function<void(const Place&, const testing::RunOutcome&)> scanned(std::string text) {
  return [text = std::move(text)](const Place&, const testing::RunOutcome& run) {
    EXPECT_THAT(run.out, ::testing::HasSubstr(text));
  };
}

// Quoted so the marker is a valid string value in the TOML, JSON and Python manifests built from
// it.
const std::string kSecretName = std::string("\"") + kSecret + "\"";

// The rows fall into three groups. Source files or directories linked from outside are skipped
// with one WARN line each, and the scan exits 0. A linked root manifest stops the scan with exit
// 2. A linked configuration is refused with exit 3. Rows whose link stays inside the workspace
// expect no warning and check that the linked file was used.
const LinkCase kLinkCases[] = {
    {"source file linked from outside",
     [](const Place& place) {
       javascript_package(place);
       place.outside.write("leak.js", std::string("import x from '") + kSecret + "';\n");
       // The link sits in src, which javascript_package has already made, so no parent needs
       // creating.
       stdfs::create_symlink(place.outside.path() / "leak.js", place.workspace.path() / "src/leak.js");
     },
     {"-l", "javascript", "scan"}, 0, " WARN Skipping {WS}/src/leak.js outside the workspace root\n",
     [](const Place&, const testing::RunOutcome& run) {
       EXPECT_THAT(run.out, ::testing::HasSubstr("src/app.js"));
       // The absence of "leak" means even the link's own path is missing from the report.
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
       // The linked file here is named B.php, so the marker itself is what must not appear.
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
       // The package is seen through its __init__ file, while no trace of the linked leak.py may
       // appear.
       EXPECT_THAT(run.out, ::testing::Not(::testing::HasSubstr("leak")));
     }},
    {"Go source file linked from outside",
     [](const Place& place) {
       place.workspace.write("go.mod", "module example.com/app\n\ngo 1.22\n");
       place.workspace.write("main.go", "package main\n\nimport \"example.com/app/lib\"\n");
       place.outside.write("leak.go", std::string("package main\n\nimport \"example.com/app/") + kSecret + "\"\n");
       // The Go link sits at the module root, so the warning names it directly under the
       // workspace.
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
       place.workspace.write("lib/util.dart", "");
       place.outside.write("leak.dart", std::string("import 'package:app/") + kSecret + ".dart';\n");
       stdfs::create_symlink(place.outside.path() / "leak.dart", place.workspace.path() / "lib/leak.dart");
     },
     {"-l", "dart", "scan"}, 0, " WARN Skipping {WS}/lib/leak.dart outside the workspace root\n",
     [](const Place&, const testing::RunOutcome& run) {
       EXPECT_THAT(run.out, ::testing::HasSubstr("lib/app.dart"));
       EXPECT_THAT(run.out, ::testing::Not(::testing::HasSubstr("leak")));
     }},
    {"Go source directory linked from outside",
     [](const Place& place) {
       place.workspace.write("go.mod", "module example.com/app\n\ngo 1.22\n");
       place.workspace.write("main.go", "package main\n\nimport \"example.com/app/lib\"\n");
       place.outside.write("lib/leak.go", std::string("package lib\n\nimport \"example.com/app/") + kSecret + "\"\n");
       // A linked directory is skipped as a whole: the warning names the directory once, not the
       // files inside it.
       stdfs::create_directory_symlink(place.outside.path() / "lib", place.workspace.path() / "lib");
     },
     {"-l", "go", "scan"}, 0, " WARN Skipping {WS}/lib outside the workspace root\n",
     [](const Place&, const testing::RunOutcome& run) {
       EXPECT_THAT(run.out, ::testing::HasSubstr("main.go"));
       EXPECT_THAT(run.out, ::testing::Not(::testing::HasSubstr("leak")));
     }},
    {"Dart source directory linked from outside",
     [](const Place& place) {
       place.workspace.write("pubspec.yaml", "name: app\n");
       place.workspace.write("lib/app.dart", "import 'package:app/util.dart';\n");
       place.workspace.write("lib/util.dart", "");
       place.outside.write("src/leak.dart", std::string("import 'package:app/") + kSecret + ".dart';\n");
       stdfs::create_directory_symlink(place.outside.path() / "src", place.workspace.path() / "lib/src");
     },
     {"-l", "dart", "scan"}, 0, " WARN Skipping {WS}/lib/src outside the workspace root\n",
     [](const Place&, const testing::RunOutcome& run) {
       EXPECT_THAT(run.out, ::testing::HasSubstr("lib/app.dart"));
       EXPECT_THAT(run.out, ::testing::Not(::testing::HasSubstr("leak")));
     }},
    {"C# source file linked from outside",
     [](const Place& place) {
       place.workspace.write("App/App.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\"></Project>\n");
       place.workspace.write("App/Program.cs", "namespace App;\n");
       place.outside.write("Leak.cs", std::string("using ") + kSecret + ";\nnamespace App;\n");
       // Names in this row are capitalised, so the check looks for "Leak" rather than "leak".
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
       // The link sits deep in the source tree, and the warning still gives its full path under
       // the workspace.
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
       // lib.rs declares both modules, so the crate asks for the linked leak.rs by name. It is
       // still skipped while util is scanned.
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
       // A relative target resolves from the link's own directory, so "app.js" means src/app.js
       // inside the workspace. No warning is expected, and the link is reported under its own
       // name.
       stdfs::create_symlink("app.js", place.workspace.path() / "src/again.js");
     },
     {"-l", "javascript", "scan"}, 0, "",
     [](const Place&, const testing::RunOutcome& run) { EXPECT_THAT(run.out, ::testing::HasSubstr("src/again.js")); }},
    // Manifests are read by name during discovery, not met by a listing.
    {"Cargo.toml of a member linked from outside",
     [](const Place& place) {
       place.workspace.write("Cargo.toml", "[workspace]\nmembers = [\"app\", \"leak\"]\n");
       place.workspace.write("app/Cargo.toml", "[package]\nname = \"app\"\n");
       place.workspace.write("app/src/lib.rs", "pub fn f() {}\n");
       // The workspace lists leak as a member. Its linked manifest is skipped, and the app member
       // is still scanned.
       link_from_outside(place, "leak/Cargo.toml", "[package]\nname = " + kSecretName + "\n");
     },
     {"-l", "rust", "scan"}, 0, " WARN Skipping {WS}/leak/Cargo.toml outside the workspace root\n",
     scanned("\"app\"")},
    {"Cargo path dependency linked from outside",
     [](const Place& place) {
       place.workspace.write("Cargo.toml", "[workspace]\nmembers = [\"app\"]\n");
       place.workspace.write("app/Cargo.toml",
                             "[package]\nname = \"app\"\n[dependencies]\nleak = { path = \"../leak\" }\n");
       place.workspace.write("app/src/lib.rs", "pub fn f() {}\n");
       place.outside.write("leak/Cargo.toml", "[package]\nname = " + kSecretName + "\n");
       // Here the whole directory named by a path dependency is a link. The expected warning names
       // it as "leak", not by a full path.
       stdfs::create_directory_symlink(place.outside.path() / "leak", place.workspace.path() / "leak");
     },
     {"-l", "rust", "scan"}, 0, " WARN Skipping leak outside the workspace root\n", scanned("\"app\"")},
    {"Cargo.toml of a member linked inside the workspace",
     [](const Place& place) {
       place.workspace.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
       place.workspace.write("templates/lib.toml", "[package]\nname = \"shared-lib\"\n");
       place.workspace.mkdir("crates/lib");
       // Going up two levels from crates/lib reaches templates, still inside the workspace. So the
       // manifest is read and its package name appears.
       stdfs::create_symlink("../../templates/lib.toml", place.workspace.path() / "crates/lib/Cargo.toml");
     },
     {"-l", "rust", "scan"}, 0, "", scanned("\"shared-lib\"")},
    {"root Cargo.toml linked from outside",
     [](const Place& place) { link_from_outside(place, "Cargo.toml", "[package]\nname = " + kSecretName + "\n"); },
     {"-l", "rust", "scan"}, 2, "ERROR Error scanning workspace: {WS}/Cargo.toml is outside the workspace root\n",
     nullptr},
    {"go.mod of a go.work member linked from outside",
     [](const Place& place) {
       place.workspace.write("go.work", "go 1.22\n\nuse (\n\t./app\n\t./leak\n)\n");
       place.workspace.write("app/go.mod", "module example.com/app\n");
       place.workspace.write("app/main.go", "package main\n");
       // go.work names leak as a member. Its linked go.mod is skipped with a warning, and app's
       // main.go is still scanned.
       link_from_outside(place, "leak/go.mod", std::string("module example.com/") + kSecret + "\n");
     },
     {"-l", "go", "scan"}, 0, " WARN Skipping {WS}/leak/go.mod outside the workspace root\n", scanned("main.go")},
    {"go.mod of a subdirectory linked from outside",
     [](const Place& place) {
       place.workspace.write("app/go.mod", "module example.com/app\n");
       place.workspace.write("app/main.go", "package main\n");
       // Without go.work, module directories are found below the root, and the linked one is
       // skipped the same way.
       link_from_outside(place, "leak/go.mod", std::string("module example.com/") + kSecret + "\n");
     },
     {"-l", "go", "scan"}, 0, " WARN Skipping {WS}/leak/go.mod outside the workspace root\n", scanned("main.go")},
    {"go.work linked from outside",
     [](const Place& place) {
       place.workspace.write("app/go.mod", "module example.com/app\n");
       // A linked go.work at the root stops the whole scan with exit 2, unlike a linked member
       // go.mod, which only warns.
       link_from_outside(place, "go.work", std::string("use ./") + kSecret + "\n");
     },
     {"-l", "go", "scan"}, 2, "ERROR Error scanning workspace: {WS}/go.work is outside the workspace root\n",
     nullptr},
    {"package.json of a member linked from outside",
     [](const Place& place) {
       // Members come both from a glob and from an explicit path. Each linked manifest warns once,
       // and the two warnings are expected with packages before tools.
       place.workspace.write("package.json", R"({"name": "root", "workspaces": ["packages/*", "tools/leak"]})");
       place.workspace.write("packages/app/package.json", R"({"name": "app"})");
       place.workspace.write("packages/app/index.js", "export const a = 1;\n");
       link_from_outside(place, "packages/leak/package.json", "{\"name\": " + kSecretName + "}");
       link_from_outside(place, "tools/leak/package.json", "{\"name\": " + kSecretName + "}");
     },
     {"-l", "javascript", "scan"}, 0,
     " WARN Skipping {WS}/packages/leak/package.json outside the workspace root\n"
     " WARN Skipping {WS}/tools/leak/package.json outside the workspace root\n",
     scanned("packages/app/index.js")},
    {"package.json of a member linked inside the workspace",
     [](const Place& place) {
       place.workspace.write("package.json", R"({"name": "root", "workspaces": ["packages/*"]})");
       place.workspace.write("manifests/app.json", R"({"name": "linked-app"})");
       place.workspace.write("packages/app/index.js", "export const a = 1;\n");
       // Points from packages/app up to manifests/app.json, inside the workspace, so the name
       // "linked-app" is read and reported.
       stdfs::create_symlink("../../manifests/app.json", place.workspace.path() / "packages/app/package.json");
     },
     {"-l", "javascript", "scan"}, 0, "", scanned("\"linked-app\"")},
    {"pnpm-workspace.yaml linked from outside",
     [](const Place& place) {
       javascript_package(place);
       // A linked pnpm-workspace.yaml at the root stops the scan with exit 2, as a root manifest
       // does.
       link_from_outside(place, "pnpm-workspace.yaml", std::string("packages: [") + kSecret + "]\n");
     },
     {"-l", "javascript", "scan"}, 2,
     "ERROR Error scanning workspace: {WS}/pnpm-workspace.yaml is outside the workspace root\n", nullptr},
    {"root package.json linked from outside",
     [](const Place& place) { link_from_outside(place, "package.json", "{\"name\": " + kSecretName + "}"); },
     {"-l", "javascript", "scan"}, 2,
     "ERROR Error scanning workspace: {WS}/package.json is outside the workspace root\n", nullptr},
    {"pyproject.toml of a nested package linked from outside",
     [](const Place& place) {
       // Without a manifest at the root, the manifests below it are read.
       place.workspace.write("app/__init__.py", "import os\n");
       place.workspace.write("tools/cli.py", "import os\n");
       // The linked manifest is skipped, while app/__init__.py is still scanned.
       link_from_outside(place, "tools/pyproject.toml", "[project]\nname = " + kSecretName + "\n");
     },
     {"-l", "python", "scan"}, 0, " WARN Skipping {WS}/tools/pyproject.toml outside the workspace root\n",
     scanned("__init__")},
    {"setup.py linked from outside",
     [](const Place& place) {
       place.workspace.write("app/__init__.py", "import os\n");
       // setup.py, setup.cfg, requirements.txt and Pipfile at the root are each refused with exit
       // 2 when linked from outside.
       link_from_outside(place, "setup.py", "setup(name=" + kSecretName + ")\n");
     },
     {"-l", "python", "scan"}, 2, "ERROR Error scanning workspace: {WS}/setup.py is outside the workspace root\n",
     nullptr},
    {"setup.cfg linked from outside",
     [](const Place& place) {
       place.workspace.write("app/__init__.py", "import os\n");
       link_from_outside(place, "setup.cfg", std::string("[metadata]\nname = ") + kSecret + "\n");
     },
     {"-l", "python", "scan"}, 2, "ERROR Error scanning workspace: {WS}/setup.cfg is outside the workspace root\n",
     nullptr},
    {"requirements.txt linked from outside",
     [](const Place& place) {
       place.workspace.write("main.py", "import os\n");
       link_from_outside(place, "requirements.txt", std::string(kSecret) + "\n");
     },
     {"-l", "python", "scan"}, 2,
     "ERROR Error scanning workspace: {WS}/requirements.txt is outside the workspace root\n", nullptr},
    {"Pipfile linked from outside",
     [](const Place& place) {
       place.workspace.write("main.py", "import os\n");
       // This file spells the marker's key directly rather than through kSecret, and it is still
       // caught by the "SECRET" checks.
       link_from_outside(place, "Pipfile", "[packages]\n" + std::string("SECRET_TOKEN = \"*\"\n"));
     },
     {"-l", "python", "scan"}, 2, "ERROR Error scanning workspace: {WS}/Pipfile is outside the workspace root\n",
     nullptr},
    {"composer.json linked from outside",
     [](const Place& place) {
       place.workspace.write("src/A.php", "<?php\nnamespace App;\n");
       link_from_outside(place, "composer.json", "{\"name\": " + kSecretName + "}");
     },
     {"-l", "php", "scan"}, 2, "ERROR Error scanning workspace: {WS}/composer.json is outside the workspace root\n",
     nullptr},
    {"pubspec.yaml of a package linked from outside",
     [](const Place& place) {
       place.workspace.write("app/pubspec.yaml", "name: app\n");
       place.workspace.write("app/lib/app.dart", "import 'package:app/util.dart';\n");
       place.workspace.write("app/lib/util.dart", "");
       // The row expects no warning at all and checks only that app's library is scanned. The
       // marker must still not appear on either stream.
       link_from_outside(place, "leak/pubspec.yaml", std::string("name: ") + kSecret + "\n");
       place.workspace.write("leak/lib/leak.dart", "import 'package:leak/util.dart';\n");
     },
     {"-l", "dart", "scan"}, 0, "", scanned("app/lib/app.dart")},
    {"C# project of a solution linked from outside",
     [](const Place& place) {
       // Project paths in the solution use backslashes. The expected warning repeats
       // "Leak\Leak.csproj" as written there, not a full path.
       place.workspace.write("App.sln", "Project(\"{FAE04EC0}\") = \"App\", \"App\\App.csproj\", \"{1}\"\n"
                                        "Project(\"{FAE04EC0}\") = \"Leak\", \"Leak\\Leak.csproj\", \"{2}\"\n");
       place.workspace.write("App/App.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\"></Project>\n");
       place.workspace.write("App/Program.cs", "namespace App;\n");
       link_from_outside(place, "Leak/Leak.csproj", std::string("<PackageReference Include=\"") + kSecret + "\" />\n");
     },
     {"-l", "csharp", "scan"}, 0, " WARN Skipping Leak\\Leak.csproj outside the workspace root\n",
     scanned("App/Program")},
    {"pom.xml of a Maven module linked from outside",
     [](const Place& place) {
       place.workspace.write("pom.xml",
                             "<project><modules><module>core</module><module>leak</module></modules></project>");
       place.workspace.write("core/pom.xml", "<project><artifactId>core</artifactId></project>");
       place.workspace.write("core/src/main/java/core/A.java", "package core;\nclass A {}\n");
       place.workspace.write("leak/src/main/java/leak/B.java", "package leak;\nclass B {}\n");
       // For a Maven module the warning first names the module directory, then the linked pom.xml.
       link_from_outside(place, "leak/pom.xml",
                         std::string("<project><artifactId>") + kSecret + "</artifactId></project>");
     },
     {"-l", "java", "scan"}, 0,
     " WARN Skipping {WS}/leak: {WS}/leak/pom.xml is outside the workspace root\n", scanned("core/A")},
    {"Gradle settings linked from outside",
     [](const Place& place) {
       place.workspace.write("build.gradle.kts", "plugins { java }\n");
       place.workspace.write("src/main/kotlin/app/K.kt", "package app\nclass K\n");
       link_from_outside(place, "settings.gradle.kts", std::string("rootProject.name = \"") + kSecret + "\"\n");
     },
     {"-l", "kotlin", "scan"}, 2,
     "ERROR Error scanning workspace: {WS}/settings.gradle.kts is outside the workspace root\n", nullptr},
    {"configuration linked from outside is not read",
     [](const Place& place) {
       place.outside.write(".env", std::string(kSecret) + "\n");
       // read-config fails with exit 3, prints nothing on standard output and names the link as
       // leading out of the workspace.
       stdfs::create_symlink(place.outside.path() / ".env", place.workspace.path() / "quillbarrow.yaml");
     },
     {"read-config"}, 3,
     "ERROR Failed to load configuration: {WS}/quillbarrow.yaml links outside the workspace; refusing to read it\n",
     [](const Place&, const testing::RunOutcome& run) { EXPECT_EQ(run.out, ""); }},
    {"configuration linked from outside stops an analysis",
     [](const Place& place) {
       javascript_package(place);
       place.outside.write(".env", std::string(kSecret) + "\n");
       // The link is relative: it goes up from the workspace into the outside directory by name,
       // which resolves only when both temporary directories share a parent. An analysis command
       // stops on it with exit 3 before scanning.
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
       // The outside file keeps its old text and quillbarrow.yaml is still a link, so the file was
       // neither written through nor replaced.
       EXPECT_EQ(read_file(place.outside.path() / ".bashrc"), "alias ls=ls\n");
       EXPECT_TRUE(stdfs::is_symlink(place.workspace.path() / "quillbarrow.yaml"));
     }},
    {"a dangling link to outside is not written either",
     [](const Place& place) {
       // The target does not exist yet, so a write that followed the link would create new.yaml
       // outside.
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
       // The new configuration lands in the link's target as YAML, and the link itself is left a
       // link.
       EXPECT_EQ(read_file(place.workspace.path() / "config/rules.yaml"), "layers:\n- name: ui\n");
       EXPECT_TRUE(stdfs::is_symlink(place.workspace.path() / "quillbarrow.yaml"));
     }},
    {"a file of two hard links is written in place",
     [](const Place& place) {
       const stdfs::path written = place.workspace.write("quillbarrow.yaml", "{}\n");
       // copy.yaml shares the file's data, so it sees the new text only if the file is rewritten
       // in place. Replacing the file would leave copy.yaml holding "{}" and each name with one
       // link.
       stdfs::create_hard_link(written, place.workspace.path() / "copy.yaml");
     },
     {"write-config", "-c", R"({"layers": [{"name": "ui"}]})"}, 0,
     " INFO Saved configuration to: {WS}/quillbarrow.yaml\n",
     [](const Place& place, const testing::RunOutcome&) {
       EXPECT_EQ(read_file(place.workspace.path() / "copy.yaml"), "layers:\n- name: ui\n");
       EXPECT_EQ(stdfs::hard_link_count(place.workspace.path() / "quillbarrow.yaml"), 2u);
     }},
};

// Parameterised over kLinkCases, so each row runs as its own test.
class LinkCases : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkCases, NothingIsReadOrWrittenOutsideTheWorkspace) {
  const LinkCase& c = GetParam();
  // Two fresh temporary directories per row: one is passed with -p, the other is reached only
  // through links.
  testkit::TempDir workspace;
  testkit::TempDir outside;
  const Place place{workspace, outside};
  c.lay_out(place);
  // The workspace always comes first with -p, followed by the row's own arguments.
  std::vector<std::string> args = {"-p", workspace.path().string()};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const testing::RunOutcome run = run_quillbarrow(args);
  // Standard error is shown when the exit status is wrong, since it holds the reason.
  EXPECT_EQ(run.code, c.code) << run.err;
  // Only the lines of the case; the scan's own INFO lines vary.
  std::string err;
  // Walks standard error line by line and keeps each line's newline, so the result compares
  // directly with the row's text.
  for (std::size_t start = 0; start < run.err.size();) {
    const std::size_t end = run.err.find('\n', start);
    const std::string line = run.err.substr(start, end - start + 1);
    // INFO lines vary with the scan and are dropped, except the "Saved configuration" line that
    // the write rows expect.
    if (!line.starts_with(" INFO") || line.starts_with(" INFO Saved")) err += line;
    start = end == std::string::npos ? run.err.size() : end + 1;
  }
  // Placeholders in the row are filled in only now, once the directories exist.
  EXPECT_EQ(err, expand(c.err, place));
  // Checked on the unfiltered streams, so no line of any level may carry the marker.
  EXPECT_THAT(run.err, ::testing::Not(::testing::HasSubstr("SECRET")));
  EXPECT_THAT(run.out, ::testing::Not(::testing::HasSubstr("SECRET")));
  if (c.check) c.check(place, run);
}

// A row's name as a test name: every character but letters and digits
// becomes "_".
std::string test_name(std::string name) {
  // Test names may hold only letters, digits and underscores, so "C# source file linked from
  // outside" becomes "C__source_file_linked_from_outside". Row names must still differ after this
  // mapping.
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

// Each row is named from its text instead of its index.
INSTANTIATE_TEST_SUITE_P(Boundary, LinkCases, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return test_name(info.param.name); });

// A scan goes on past a directory it cannot list and a file it cannot read,
// and says so once for each, however many of its walks meet it: each row
// lays out a workspace of one language with such entries (no rights for
// anyone) and scans it as a user without rights, since root reads
// everything. The scan runs in a child that gives up root first and checks
// the run itself; the exit code tells the parent how it went.
struct UnreadableCase {
  // The locked entries lose every permission after lay_out. Each is expected to appear in exactly
  // one warning, however many walks meet it.
  const char* name;
  const char* language;
  std::function<void(const testkit::TempDir&)> lay_out;
  std::vector<std::string> locked;      // below the workspace
  std::vector<std::string> warnings;    // the WARN lines, in any order; {WS} stands for the workspace
  std::vector<std::string> kept;        // texts of the scan document
  std::vector<std::string> left_out;    // texts it must not hold
};

// Lets gtest print a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.name; }

// permission_denied("src/locked") gives " WARN Skipping {WS}/src/locked: Permission denied (os
// error 13)". The same form is expected for directories and files.
std::string permission_denied(std::string_view path) {
  return " WARN Skipping {WS}/" + std::string(path) + ": Permission denied (os error 13)";
}

// Most rows lock one directory and one file, so a skip at both levels is seen. The comments mark
// rows where two walks meet the same entry.
const UnreadableCase kUnreadableCases[] = {
    {"JavaScript", "javascript",
     [](const testkit::TempDir& ws) {
       ws.write("package.json", R"({"name": "web"})");
       ws.write("src/app.js", "import b from './b.js';\n");
       ws.write("src/b.js", "export default 1;\n");
       ws.write("src/locked/c.js", "export const c = 1;\n");
       ws.write("src/secret.js", "export const s = 1;\n");
     },
     {"src/locked", "src/secret.js"},
     {permission_denied("src/locked"), permission_denied("src/secret.js")},
     {"src/app.js", "src/b.js"},
     {"locked", "secret"}},
    // The member search meets the directory; no package is lost but its.
    {"JavaScript member directory", "javascript",
     [](const testkit::TempDir& ws) {
       ws.write("package.json", R"({"name": "root", "workspaces": ["packages/*"]})");
       ws.write("packages/app/package.json", R"({"name": "app"})");
       ws.write("packages/app/index.js", "export const a = 1;\n");
       ws.write("packages/locked/package.json", R"({"name": "locked"})");
     },
     {"packages/locked"},
     {permission_denied("packages/locked")},
     {"packages/app/index.js"},
     {"locked"}},
    {"PHP", "php",
     [](const testkit::TempDir& ws) {
       ws.write("composer.json", R"({"name": "acme/blog", "autoload": {"psr-4": {"App\\": "src/"}}})");
       ws.write("src/A.php", "<?php\nnamespace App;\n");
       ws.write("src/Locked/B.php", "<?php\nnamespace App\\Locked;\n");
       ws.write("src/Secret.php", "<?php\nnamespace App;\n");
     },
     {"src/Locked", "src/Secret.php"},
     {permission_denied("src/Locked"), permission_denied("src/Secret.php")},
     {"src/A.php"},
     {"Locked", "Secret"}},
    // Met by the manifest walk and by the package's tree.
    {"Python", "python",
     [](const testkit::TempDir& ws) {
       ws.write("pyproject.toml", "[project]\nname = \"app\"\n");
       ws.write("app/__init__.py", "import os\n");
       ws.write("app/ok.py", "import os\n");
       ws.write("app/locked/__init__.py", "import os\n");
       // The kept text is "ok" in quotes, so a path that merely contains "ok" does not count.
       ws.write("app/secret.py", "import os\n");
     },
     {"app/locked", "app/secret.py"},
     {permission_denied("app/locked"), permission_denied("app/secret.py")},
     {"\"ok\""},
     {"locked", "secret"}},
    {"Go", "go",
     [](const testkit::TempDir& ws) {
       ws.write("go.mod", "module example.com/app\n\ngo 1.22\n");
       ws.write("main.go", "package main\n");
       ws.write("locked/x.go", "package locked\n");
       ws.write("secret.go", "package main\n");
     },
     {"locked", "secret.go"},
     {permission_denied("locked"), permission_denied("secret.go")},
     {"main.go"},
     {"locked", "secret"}},
    // The search for modules looks into each directory of the root.
    {"Go module directory", "go",
     [](const testkit::TempDir& ws) {
       ws.write("app/go.mod", "module example.com/app\n");
       ws.write("app/main.go", "package main\n");
       // locked/go.mod marks a module directory the search cannot enter, so only app's module is
       // scanned.
       ws.write("locked/go.mod", "module example.com/locked\n");
     },
     {"locked"},
     {permission_denied("locked")},
     {"app/main.go"},
     {"locked"}},
    // Met by the package search and by the package's tree.
    {"Dart", "dart",
     [](const testkit::TempDir& ws) {
       ws.write("pubspec.yaml", "name: app\n");
       ws.write("lib/a.dart", "class A {}\n");
       ws.write("lib/locked/b.dart", "class B {}\n");
       ws.write("lib/secret.dart", "class S {}\n");
     },
     {"lib/locked", "lib/secret.dart"},
     {permission_denied("lib/locked"), permission_denied("lib/secret.dart")},
     {"lib/a.dart"},
     {"locked", "secret"}},
    // Met by the project search and by the project's file listing.
    {"C#", "csharp",
     [](const testkit::TempDir& ws) {
       ws.write("App/App.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\"></Project>\n");
       ws.write("App/Program.cs", "namespace App;\n");
       ws.write("App/Locked/L.cs", "namespace App.Locked;\n");
       ws.write("App/Secret.cs", "namespace App;\n");
     },
     {"App/Locked", "App/Secret.cs"},
     {permission_denied("App/Locked"), permission_denied("App/Secret.cs")},
     {"App/Program"},
     {"Locked", "Secret"}},
    // Met by the module search and by the source root's walk.
    {"Java", "java",
     [](const testkit::TempDir& ws) {
       ws.write("settings.gradle", "rootProject.name = 'app'\n");
       ws.write("build.gradle", "plugins { id 'java' }\n");
       ws.write("src/main/java/app/App.java", "package app;\nclass App {}\n");
       ws.write("src/main/java/locked/L.java", "package locked;\nclass L {}\n");
       ws.write("src/main/java/app/Secret.java", "package app;\nclass Secret {}\n");
     },
     {"src/main/java/locked", "src/main/java/app/Secret.java"},
     {permission_denied("src/main/java/locked"), permission_denied("src/main/java/app/Secret.java")},
     {"app/App"},
     {"locked", "Secret"}},
    {"Kotlin", "kotlin",
     [](const testkit::TempDir& ws) {
       ws.write("settings.gradle.kts", "rootProject.name = \"app\"\n");
       ws.write("build.gradle.kts", "plugins { java }\n");
       ws.write("src/main/kotlin/app/K.kt", "package app\nclass K\n");
       ws.write("src/main/kotlin/locked/L.kt", "package locked\nclass L\n");
       ws.write("src/main/kotlin/app/Secret.kt", "package app\nclass S\n");
     },
     {"src/main/kotlin/locked", "src/main/kotlin/app/Secret.kt"},
     {permission_denied("src/main/kotlin/locked"), permission_denied("src/main/kotlin/app/Secret.kt")},
     {"app/K"},
     {"locked", "Secret"}},
    // The file is a submodule, found through its `mod` declaration.
    {"Rust", "rust",
     [](const testkit::TempDir& ws) {
       ws.write("Cargo.toml", "[package]\nname = \"app\"\n");
       ws.write("src/lib.rs", "mod util;\nmod locked;\nmod net;\n");
       ws.write("src/util.rs", "pub fn f() {}\n");
       ws.write("src/locked/mod.rs", "pub fn g() {}\n");
       ws.write("src/net.rs", "mod secret;\n");
       // secret.rs is declared from net.rs, one module level below lib.rs.
       ws.write("src/net/secret.rs", "pub fn s() {}\n");
     },
     {"src/locked", "src/net/secret.rs"},
     {permission_denied("src/locked"), permission_denied("src/net/secret.rs")},
     {"src/util.rs", "src/net.rs"},
     {"locked", "secret"}},
    // Met by the member walk and by the search for crate manifests.
    {"Rust wildcard member", "rust",
     [](const testkit::TempDir& ws) {
       ws.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
       ws.write("crates/app/Cargo.toml", "[package]\nname = \"app\"\n");
       ws.write("crates/app/src/lib.rs", "pub fn f() {}\n");
       // crates/locked matches the wildcard but cannot be entered, and app is still scanned.
       ws.write("crates/locked/Cargo.toml", "[package]\nname = \"locked\"\n");
     },
     {"crates/locked"},
     {permission_denied("crates/locked")},
     {"crates/app/src/lib.rs"},
     {"locked"}},
};

// The DeathTest suffix makes gtest run these suites before the others, since each starts a child
// process.
class UnreadableEntriesDeathTest : public ::testing::TestWithParam<UnreadableCase> {};

// What differs from the row, one line each; empty when the run matches it.
std::string differences(const UnreadableCase& c, const testkit::TempDir& workspace, const testing::RunOutcome& run) {
  // Each mismatch adds its own line, so one run can report several at once.
  std::string out;
  // Any exit status but 0 is a mismatch: unreadable entries are not errors.
  if (run.code != 0) out += "exit code " + std::to_string(run.code) + "\n";
  std::vector<std::string> warnings;
  for (std::size_t start = 0; start < run.err.size();) {
    const std::size_t end = run.err.find('\n', start);
    // Lines are taken without their newline, so they match the expanded warnings directly.
    const std::string line = run.err.substr(start, end - start);
    // Every line that is not INFO counts, so an unexpected ERROR also breaks the match.
    if (!line.starts_with(" INFO")) warnings.push_back(line);
    start = end == std::string::npos ? run.err.size() : end + 1;
  }
  std::vector<std::string> expected;
  for (const std::string& line : c.warnings) {
    // Only {WS} occurs in these warnings, so the workspace fills both places of the Place.
    expected.push_back(expand(line, Place{workspace, workspace}));
  }
  // Sorting lets the walks report in any order. A skip reported twice still leaves an extra line
  // and fails the comparison.
  std::sort(warnings.begin(), warnings.end());
  std::sort(expected.begin(), expected.end());
  // The whole standard error is shown, not just the difference.
  if (warnings != expected) out += "standard error:\n" + run.err;
  for (const std::string& text : c.kept) {
    if (run.out.find(text) == std::string::npos) out += "not kept: " + text + "\n";
  }
  for (const std::string& text : c.left_out) {
    if (run.out.find(text) != std::string::npos) out += "not left out: " + text + "\n";
  }
  // Standard output is added only when something already differs, to show what the scan did
  // report.
  if (!out.empty()) out += "standard output:\n" + run.out + "\n";
  return out;
}

TEST_P(UnreadableEntriesDeathTest, AreSkippedWithOneWarningEachAndTheRestIsScanned) {
  const UnreadableCase& c = GetParam();
  testkit::TempDir workspace;
  c.lay_out(workspace);
  // The workspace root stays enterable and listable for others, so an unprivileged scan can reach
  // it at all.
  stdfs::permissions(workspace.path(), stdfs::perms::owner_all | stdfs::perms::others_read | stdfs::perms::others_exec);
  // Locking comes after lay_out, which has to write inside these entries.
  for (const std::string& locked : c.locked) stdfs::permissions(workspace.path() / locked, stdfs::perms::none);

  // The threadsafe style starts the child as a fresh run of the test binary rather than a plain
  // copy of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto scan_unprivileged = [&] {
    std::string failures;
    // The scan runs without root rights. Root would read the locked entries, and no warning would
    // appear.
    testkit::as_nobody([&] {
      const testing::RunOutcome run =
          run_quillbarrow({"-p", workspace.path().string(), "-l", c.language, "scan"});
      failures = differences(c, workspace, run);
    });
    // The mismatch text goes to standard error, where EXPECT_EXIT shows it if the child fails.
    std::cerr << failures;
    // Ends with 0 when the run matched its row and 1 otherwise. The parent sees only this status.
    testkit::end_child(workspace, failures.empty() ? 0 : 1);
  };
  // The empty pattern accepts any standard error, so the exit status alone decides.
  EXPECT_EXIT(scan_unprivileged(), ::testing::ExitedWithCode(0), "");
}

// Rows are named by the same rule as the link rows.
INSTANTIATE_TEST_SUITE_P(Boundary, UnreadableEntriesDeathTest, ::testing::ValuesIn(kUnreadableCases),
                         [](const auto& info) { return test_name(info.param.name); });

}  // namespace
}  // namespace quillbarrow::cli
