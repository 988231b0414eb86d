#include "scanner/csharp/module_scanner.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log.h"
#include "support/paths.h"
#include "testkit/blocks.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::csharp::module_scanner {
namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

ParsedFile parsed(std::string_view source) {
  std::optional<ParsedFile> result = parse_file(source, "X.cs");
  EXPECT_TRUE(result.has_value());
  return result.value_or(ParsedFile{});
}

TEST(CSharpParseFile, NamespaceIsTheFirstDeclaredJoinedWithoutSpaces) {
  struct Case {
    const char* label;
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      {"block namespace", "namespace Shop.Api.Orders { class A {} }", "Shop.Api.Orders"},
      {"file-scoped namespace", "using System;\nnamespace Shop.Core;\nclass A {}\n", "Shop.Core"},
      {"outermost of nested ones", "namespace A { namespace B.C { class X {} } }\nnamespace D {}", "A"},
      {"written across lines", "namespace Shop\n  . Api\n{ }", "Shop.Api"},
      {"tabs stay", "namespace Shop.\tApi { }", "Shop.\tApi"},
      {"no namespace", "class Program { static void Main() {} }", "default"},
      {"empty text", "", "default"},
      {"not C# at all", "\x01\x02 }}} namespace", "default"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.source).namespace_name, c.expected) << c.label;
}

TEST(CSharpParseFile, EveryUsingFormGivesItsImportedName) {
  const ParsedFile file = parsed(R"(global using Shop.Core.Models;
using System;
using static System.Math;
using M = Shop.Core
    .Mapping;
using unsafe P = int*;
namespace Shop.Api {
  using Shop.Api.Internal;
  class OrderService {
    void Run() { using (var s = Open()) { } using var t = Open(); }
  }
}
)");
  EXPECT_EQ(file.namespace_name, "Shop.Api");
  // The alias directive of a non-name type has no name after its alias.
  EXPECT_THAT(file.usings, ElementsAre("P", "Shop.Api.Internal", "Shop.Core.Mapping", "Shop.Core.Models", "System",
                                       "System.Math"));
}

TEST(CSharpLineCount, CodeLinesOutsideComments) {
  struct Case {
    const char* label;
    const char* source;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"the sample", "using System;\n\n// comment\n/*\n text\n*/\nclass A {}\n", 2},
      {"carriage returns and indentation", "  using X;\r\n\t\r\n  }\r\n", 2},
      {"code before an opening comment counts and opens none", "int a; /* start\nint b;\n", 2},
      {"comment closed on its own line hides the code after it", "/* c */ int a;\nint b;\n", 1},
      {"lines inside a block comment", "/**\n * doc\n * more */\nint a;\n", 1},
      {"no final line break", "}", 1},
      {"unclosed block comment", "/* open\nint a;\nint b;", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(count_code_lines(c.source, kCommentRules), c.expected) << c.label;
}

TEST(CSharpUsings, OwnedByTheLongestDeclaredNamespaceOnly) {
  jvm::PackageOwners owners;
  owners.declare("Shop.Api.Orders", "Shop.Api");
  owners.declare("Shop.Core.Models", "Shop.Core");
  owners.declare("Shop.Core", "Shop.Core");
  const NameSet usings = {"Shop.Core.Models",  "Shop.Core.Models.Orders.internals", "Shop.Core.Data",
                          "Shop.Web",          "System",                            "System.Text",
                          "Legacy.Core.Utilities", "Microsoft.Extensions.Logging", "Newtonsoft.Json",
                          "Shop.Api.Orders.Émission"};

  // A project named like a segment (Core, Extensions) owns nothing by it.
  EXPECT_THAT(testkit::describe_all(convert_usings_to_dependencies(usings, owners, ScanConfig{})),
              ElementsAre("Shop.Api Shop::Api::Orders::Émission Émission",
                          "Shop.Core Shop::Core::Data Data",
                          "Shop.Core Shop::Core::Models Models",
                          "Shop.Core Shop::Core::Models::Orders::internals "));

  ScanConfig external;
  external.include_external = true;
  const NameSet outside = {"Newtonsoft.Json", "Shop.Web", "System.Text", "Acme.io"};
  EXPECT_THAT(testkit::describe_all(convert_usings_to_dependencies(outside, owners, external)),
              ElementsAre(" - ", " - Json", " - Web"));
}

TEST(CSharpSourceFiles, GeneratedBuildOutputHiddenAndOtherProjectsLeftOut) {
  testkit::TempDir dir;
  const stdfs::path project = dir.path() / "bin" / "ws" / "App";
  dir.make_tree({"bin/ws/App/App.csproj", "bin/ws/App/Program.cs", "bin/ws/App/Form1.Designer.cs",
                 "bin/ws/App/Model.g.cs", "bin/ws/App/App.AssemblyInfo.cs", "bin/ws/App/AssemblyInfo.cs",
                 "bin/ws/App/X.CS", "bin/ws/App/notes.txt", "bin/ws/App/bin/Debug/Gen.cs", "bin/ws/App/obj/Gen.cs",
                 "bin/ws/App/Services/Build/Job.cs", "bin/ws/App/node_modules/Lib.cs", "bin/ws/App/.vs/Cache.cs",
                 "bin/ws/App/.Hidden.cs", "bin/ws/App/Nested/Nested.csproj", "bin/ws/App/Nested/Inner.cs",
                 "bin/ws/App/Generated/skip/Skipped.cs", "bin/ws/App/a/b/c/d/e/f/Deep.cs"});
  ScanConfig config;
  config.ignore_paths = std::vector<std::string>{"Generated/skip"};

  std::vector<std::string> found;
  for (const stdfs::path& file : collect_csharp_files(project, config, RootBoundary(dir.path()))) {
    found.emplace_back(support::paths::relative_to(file.native(), project.native()).value_or("?"));
  }
  EXPECT_THAT(found, ElementsAre("AssemblyInfo.cs", "Program.cs", "Services/Build/Job.cs", "a/b/c/d/e/f/Deep.cs",
                                 "node_modules/Lib.cs"));

  EXPECT_TRUE(is_build_output(project / "bin/x.cs", project));
  EXPECT_TRUE(is_build_output(project / "src/obj", project));
  EXPECT_FALSE(is_build_output(project / "Bin/x.cs", project));
  EXPECT_FALSE(is_build_output(project / "x.cs", project));
}

TEST(CSharpSourceFiles, LinksToFilesOutsideAreLeftOutAndDirectoryLinksNotEntered) {
  testkit::TempDir outside;
  outside.write("Secret.cs", "class Secret {}\n");
  outside.write("lib/Lib.cs", "class Lib {}\n");
  testkit::TempDir dir;
  dir.write("App/A.cs", "class A {}\n");
  dir.write("Shared/S.cs", "class S {}\n");
  stdfs::create_symlink(outside.path() / "Secret.cs", dir.path() / "App/Secret.cs");
  stdfs::create_symlink(dir.path() / "Shared/S.cs", dir.path() / "App/S.cs");
  stdfs::create_directory_symlink(outside.path() / "lib", dir.path() / "App/lib");
  stdfs::create_directory_symlink(dir.path() / "Shared", dir.path() / "App/Shared");

  std::vector<std::string> found;
  for (const stdfs::path& file : collect_csharp_files(dir.path() / "App", ScanConfig{}, RootBoundary(dir.path()))) {
    found.push_back(file.filename().native());
  }
  EXPECT_THAT(found, ElementsAre("A.cs", "S.cs"));
}

TEST(CSharpParseFile, HostileNamespaceDepthSkipsTheFile) {
  testkit::TempDir dir;
  std::string deep = "N";
  for (std::size_t i = 0; i < kMaxNamespaceDepth; ++i) deep += ".N";
  dir.write("App/App.csproj", "<Project />");
  dir.write("App/Deep.cs", "namespace " + deep + " { class D {} }\n");
  dir.write("App/Fine.cs", "namespace " + deep.substr(2) + " { class F {} }\n");

  support::log::Capture log;
  core::BuildingBlock project = core::BuildingBlock::with_path("App", "App", core::BuildingBlockKind::Module,
                                                               core::Language::CSharp);
  std::vector<core::BuildingBlock> scanned = scan_workspace_modules({project}, dir.path(), ScanConfig{});
  ASSERT_EQ(scanned.size(), 1u);
  EXPECT_EQ(scanned[0].loc, 1u);
  EXPECT_THAT(log.lines(), ElementsAre(" WARN Skipping " + (dir.path() / "App/Deep.cs").native() +
                                       ": namespace nested more than 256 levels deep"));
}

}  // namespace
}  // namespace quillbarrow::scanner::csharp::module_scanner
