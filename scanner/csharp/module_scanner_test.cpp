/*
 * Checks the C# module scanner, from source text to scanned modules. The parse_file cases cover
 * how a file's namespace, its declared namespaces and each using directive (with its scope and
 * line) are read. resolve_using and convert_usings_to_dependencies then turn those directives into
 * references to the projects that declare the named namespaces, as seen from one project through a
 * module graph. Further cases cover counting code lines, choosing which .cs files a project
 * compiles on disk, and skipping files nested too deeply while a whole workspace is scanned.
 */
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
using ::testing::UnorderedElementsAre;
using ::testing::IsEmpty;

// Parses under the fixed name X.cs. A failed parse is flagged by the expectation and yields an
// empty ParsedFile, so the remaining checks still run.
ParsedFile parsed(std::string_view source) {
  std::optional<ParsedFile> result = parse_file(source, "X.cs");
  EXPECT_TRUE(result.has_value());
  return result.value_or(ParsedFile{});
}

// The namespace is the first one declared, even when others follow or nest inside it. Spaces and
// line breaks around the dots are dropped but a tab is kept. Text with no namespace, empty text
// and text that is not C# all fall back to "default".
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
  // The label streamed into each failure names the case that broke.
  for (const Case& c : cases) EXPECT_EQ(parsed(c.source).namespace_name, c.expected) << c.label;
}

// "name scope line" of each directive, "!" before a name written from the top.
std::vector<std::string> described(const std::vector<Using>& usings) {
  std::vector<std::string> out;
  for (const Using& u : usings) {
    // A top-level directive has an empty scope, printed as "-", so the first directive of a file
    // reads like "Shop.Core.Models - 1".
    out.push_back((u.qualified ? "!" : "") + u.name + " " + (u.scope.empty() ? "-" : u.scope) + " " +
                  std::to_string(u.line));
  }
  return out;
}

// Every directive form lands in usings, in source order: global using, using static (which keeps
// the type's name), a plain alias (which keeps the aliased name rather than the alias), a generic
// alias without its type arguments, and a global:: alias marked "!". A directive inside nested
// namespaces takes their joined names as its scope. The using statement and the using declaration
// inside Run are not directives and leave no entry.
TEST(CSharpParseFile, EveryUsingFormGivesItsImportedNameScopeAndLine) {
  const ParsedFile file = parsed(R"(global using Shop.Core.Models;
using System;
using static System.Math;
using M = Shop.Core
    .Mapping;
using unsafe P = int*;
using L = System.Collections.Generic.List<Shop.Core.Item>;
using G = global::Shop.Legacy;
namespace Shop.Api {
  using Shop.Api.Internal;
  namespace Orders.Inner {
    using Topology;
  }
  class OrderService {
    void Run() { using (var s = Open()) { } using var t = Open(); }
  }
}
)");
  EXPECT_EQ(file.namespace_name, "Shop.Api");
  // namespace_name is only the first namespace, but namespaces lists each declared one by its full
  // dotted name: Orders.Inner inside Shop.Api becomes Shop.Api.Orders.Inner.
  EXPECT_THAT(file.namespaces, ElementsAre("Shop.Api", "Shop.Api.Orders.Inner"));
  // The alias directive of a non-name type has no name after its alias.
  EXPECT_THAT(described(file.usings),
              ElementsAre("Shop.Core.Models - 1", "System - 2", "System.Math - 3", "Shop.Core.Mapping - 4", "P - 6",
                          "System.Collections.Generic.List - 7", "!Shop.Legacy - 8", "Shop.Api.Internal Shop.Api 10",
                          "Topology Shop.Api.Orders.Inner 12"));
  // The statement keeps the directive's text as written, with its line break and indentation. Its
  // line is the one it starts on, 4 rather than 5.
  EXPECT_EQ(file.usings[3].statement, "using M = Shop.Core\n    .Mapping;");

  // After a file-scoped namespace every directive stands in it.
  const ParsedFile scoped = parsed("using Before;\nnamespace MassTransit.Configuration;\nusing Middleware;\n");
  // Before, written ahead of the file-scoped namespace, keeps an empty scope; Middleware, written
  // after it, takes the namespace as its scope.
  EXPECT_THAT(described(scoped.usings), ElementsAre("Before - 1", "Middleware MassTransit.Configuration 3"));
  EXPECT_THAT(scoped.namespaces, ElementsAre("MassTransit.Configuration"));
}

// Inside a namespace the compiler looks a using's first segment up in each
// enclosing namespace, innermost first, before taking it as written.
TEST(CSharpUsings, ResolvedInTheEnclosingNamespacesAsTheCompilerDoes) {
  // Project 0 references project 1; project 2 is out of its sight.
  NamespaceOwners declared({"App", "Lib", "Tests"}, jvm::ModuleGraph{{1}, {}, {0}});
  // Project 0 declares these three namespaces itself.
  for (const char* name : {"MassTransit.HangfireIntegration", "MassTransit.Configuration", "Middleware.Other"}) {
    declared.declare(name, 0);
  }
  // MassTransit.Middleware comes from project 1, which project 0 references, so the name is within
  // project 0's sight.
  declared.declare("MassTransit.Middleware", 1, false);
  declared.declare("MassTransit.ActiveMqTransport.Topology", 1);
  declared.declare("MassTransit.Azure.Tests", 2);
  struct Case {
    const char* label;
    const char* name;
    const char* scope;
    const char* expected;
    bool qualified = false;
  };
  // Tracing "Topology" inside MassTransit.ActiveMqTransport.Configuration: the innermost
  // candidate, MassTransit.ActiveMqTransport.Configuration.Topology, is declared by no project.
  // The next one out, MassTransit.ActiveMqTransport.Topology, is declared by project 1 and is
  // taken. Azure.Messaging stays as written because the only namespace under MassTransit.Azure
  // comes from project 2.
  const Case cases[] = {
      {"top of the file", "Middleware", "", "Middleware"},
      {"one level out", "HangfireIntegration", "MassTransit.Configuration", "MassTransit.HangfireIntegration"},
      {"innermost first", "Topology", "MassTransit.ActiveMqTransport.Configuration",
       "MassTransit.ActiveMqTransport.Topology"},
      {"by its first segment", "Middleware.Filters", "MassTransit.Configuration", "MassTransit.Middleware.Filters"},
      {"an enclosing namespace by its own name", "Configuration", "MassTransit.Configuration",
       "MassTransit.Configuration"},
      {"nothing enclosing declares it", "Newtonsoft.Json", "MassTransit.Configuration", "Newtonsoft.Json"},
      {"global:: is never relative", "Middleware", "MassTransit", "Middleware", true},
      {"only a project out of sight declares it", "Azure.Messaging", "MassTransit.AzureServiceBusTransport",
       "Azure.Messaging"},
  };
  for (const Case& c : cases) {
    Using directive;
    directive.name = c.name;
    directive.scope = c.scope;
    directive.qualified = c.qualified;
    // Every case resolves from project 0's point of view.
    EXPECT_EQ(resolve_using(directive, declared, 0), c.expected) << c.label;
  }
}

// Counts only lines holding code outside comments. Blank lines, comment-only lines and lines
// inside a block comment are left out, as are all lines after a block comment that never closes.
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

// Builds top-level directives from names, with no scope. Lines are numbered from 1 and each
// statement is written as "using Name;".
std::vector<Using> at_top(std::initializer_list<const char*> names) {
  std::vector<Using> out;
  std::uint64_t line = 0;
  for (const char* name : names) {
    Using& directive = out.emplace_back();
    directive.name = name;
    directive.line = ++line;
    directive.statement = std::string("using ") + name + ";";
  }
  return out;
}

// Clears each location so the description holds only owner and name; locations are checked on
// their own.
std::vector<std::string> unlocated(std::vector<core::DependencyReference> references) {
  for (core::DependencyReference& reference : references) reference.location.reset();
  return testkit::describe_all(references);
}

TEST(CSharpUsings, OwnedByTheLongestDeclaredNamespaceOnly) {
  // Four projects; the only edge is project 0's reference to project 1, and only projects 0 and 1
  // declare namespaces.
  NamespaceOwners owners({"Shop.Api", "Shop.Core", "Core", "Extensions"}, jvm::ModuleGraph{{1}, {}, {}, {}});
  owners.declare("Shop.Api.Orders", 0);
  owners.declare("Shop.Core.Models", 1);
  owners.declare("Shop.Core", 1);
  // Each name is owned by the longest declared namespace that begins it: Shop.Core.Data falls to
  // Shop.Core, and Shop.Core.Models.Orders.internals to Shop.Core.Models, both in project
  // Shop.Core. Names that no declared namespace begins, such as Shop.Web, System or
  // Legacy.Core.Utilities, give nothing.
  const std::vector<Using> usings =
      at_top({"Shop.Core.Models", "Shop.Core.Models.Orders.internals", "Shop.Core.Data", "Shop.Web", "System",
              "System.Text", "Legacy.Core.Utilities", "Microsoft.Extensions.Logging", "Newtonsoft.Json",
              "Shop.Api.Orders.Émission", "Shop.Core.Models"});

  // A project named like a segment (Core, Extensions) owns nothing by it;
  // a name used twice gives one reference, at its first directive.
  const std::vector<core::DependencyReference> owned =
      convert_usings_to_dependencies(usings, owners, 0, ScanConfig{}, "src/A.cs");
  // The references come out sorted, not in directive order.
  EXPECT_THAT(unlocated(owned), ElementsAre("Shop.Api Shop::Api::Orders::Émission Émission",
                                                        "Shop.Core Shop::Core::Data Data",
                                                        "Shop.Core Shop::Core::Models Models",
                                                        "Shop.Core Shop::Core::Models::Orders::internals "));
  ASSERT_TRUE(owned[2].location.has_value());
  EXPECT_EQ(*owned[2].location, (core::SourceLocation{"src/A.cs", 1, "using Shop.Core.Models;"}));

  ScanConfig external;
  external.include_external = true;
  // With include_external set, names outside every project also come back, with an empty owner, as
  // the descriptions show.
  const std::vector<Using> outside = at_top({"Newtonsoft.Json", "Shop.Web", "System.Text", "Acme.io"});
  EXPECT_THAT(unlocated(convert_usings_to_dependencies(outside, owners, 0, external)),
              ElementsAre(" - ", " - Json", " - Web"));
}

// Generated sources beside the others are compiled by the default items.
TEST(CSharpSourceFiles, GeneratedReadBuildOutputHiddenAndOtherProjectsLeftOut) {
  // The project lies under a directory named bin and its sources are still found: only build
  // output below the project is left out.
  testkit::TempDir dir;
  const stdfs::path project = dir.path() / "bin" / "ws" / "App";
  // Left out: an upper-case extension, bin and obj below the project, hidden files and
  // directories, a nested project with its own .csproj, and an ignored path. Read: generated
  // sources, a deeply nested directory and node_modules.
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
  // Results come in path order, relative to the project.
  EXPECT_THAT(found, ElementsAre("App.AssemblyInfo.cs", "AssemblyInfo.cs", "Form1.Designer.cs", "Model.g.cs",
                                 "Program.cs", "Services/Build/Job.cs", "a/b/c/d/e/f/Deep.cs", "node_modules/Lib.cs"));

  // The check looks at path components below the project and is case-sensitive: obj at any depth
  // counts, while Bin does not.
  EXPECT_TRUE(is_build_output(project / "bin/x.cs", project));
  EXPECT_TRUE(is_build_output(project / "src/obj", project));
  EXPECT_FALSE(is_build_output(project / "Bin/x.cs", project));
  EXPECT_FALSE(is_build_output(project / "x.cs", project));
}

TEST(CSharpSourceFiles, LinksToFilesOutsideAreLeftOutAndDirectoryLinksNotEntered) {
  // A file link is kept only when it points inside the root. A directory link is never entered,
  // even one pointing inside the root.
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
  // S.cs appears once, through the file link in App; the linked Shared directory is not walked.
  EXPECT_THAT(found, ElementsAre("A.cs", "S.cs"));
}

// Deep.cs has kMaxNamespaceDepth + 1 namespace segments and Nested.cs has kMaxNamespaceDepth + 1
// nested classes, each one past the limit.
TEST(CSharpParseFile, HostileNamespaceOrTypeDepthSkipsTheFile) {
  testkit::TempDir dir;
  std::string deep = "N";
  for (std::size_t i = 0; i < kMaxNamespaceDepth; ++i) deep += ".N";
  dir.write("App/App.csproj", "<Project />");
  dir.write("App/Deep.cs", "namespace " + deep + " { class D {} }\n");
  // substr(2) drops the leading "N.", so Fine.cs has exactly kMaxNamespaceDepth segments and is
  // read.
  dir.write("App/Fine.cs", "namespace " + deep.substr(2) + " { class F {} }\n");
  std::string nested;
  for (std::size_t i = 0; i <= kMaxNamespaceDepth; ++i) nested += "class C" + std::to_string(i) + " { ";
  dir.write("App/Nested.cs", nested + std::string(kMaxNamespaceDepth + 1, '}') + "\n");

  support::log::Capture log;
  core::BuildingBlock project = core::BuildingBlock::with_path("App", "App", core::BuildingBlockKind::Module,
                                                               core::Language::CSharp);
  // A minimal project file makes App a module, and the scan is given the workspace root.
  std::vector<core::BuildingBlock> scanned = scan_workspace_modules({project}, dir.path(), ScanConfig{});
  ASSERT_EQ(scanned.size(), 1u);
  // Only Fine.cs counts: the skipped files add no lines, so the module has one.
  EXPECT_EQ(scanned[0].loc, 1u);
  // Files are read on the work pool: the lines come in either order.
  EXPECT_THAT(log.lines(), UnorderedElementsAre(" WARN Skipping " + (dir.path() / "App/Deep.cs").native() +
                                           ": namespace nested more than 256 levels deep",
                                       " WARN Skipping " + (dir.path() / "App/Nested.cs").native() +
                                           ": types nested more than 256 levels deep"));
}

}  // namespace
}  // namespace quillbarrow::scanner::csharp::module_scanner
