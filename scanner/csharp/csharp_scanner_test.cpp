/*
 * End-to-end tests of the C# scanner over a checked-in solution and many small temporary
 * workspaces. Each test writes .sln, .csproj, MSBuild and .cs files, scans them through
 * CSharpScanner, and compares the resulting building-block tree and its dependency references with
 * expected strings. outline flattens a tree into indented "name kind path loc" lines. references
 * and unlocated clear the locations of references so most tests compare only owners, namespaces
 * and names. A log Capture around a scan checks the exact info and warning lines it emits, most
 * often that there are none.
 */
#include "scanner/csharp/csharp_scanner.h"


#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log.h"
#include "testkit/blocks.h"
#include "testkit/golden.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::csharp {
namespace {

namespace stdfs = std::filesystem;
using core::BuildingBlock;
using core::BuildingBlockKind;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testkit::find_block;

// "name kind path loc" of the blocks and everything below them, depth first,
// indented by level.
void outline(const std::vector<BuildingBlock>& blocks, int level, std::vector<std::string>& out) {
  // Depth first, in pre-order: each block's line is pushed before those of its children.
  for (const BuildingBlock& block : blocks) {
    // Any kind other than Package or Class prints as Module.
    const char* kind = block.kind == BuildingBlockKind::Package ? "Package"
                       : block.kind == BuildingBlockKind::Class ? "Class"
                                                                : "Module";
    // The path goes in as it is, so an empty path leaves two spaces, as the root project's "Root
    // Module  1" shows; a block without a line count prints 0.
    out.push_back(std::string(2 * level, ' ') + block.name + " " + kind + " " + block.path + " " +
                  std::to_string(block.loc.value_or(0)));
    // Children come one level deeper, indented two more spaces per level.
    outline(block.children, level + 1, out);
  }
}

std::vector<std::string> outline(const std::vector<BuildingBlock>& blocks) {
  std::vector<std::string> out;
  outline(blocks, 0, out);
  return out;
}

// The references of a block without their locations, which the tests of
// locations show.
std::vector<std::string> references(const BuildingBlock& block) {
  // Works on a copy so the scanned block keeps its locations; only each reference's location is
  // cleared before describing.
  std::vector<core::DependencyReference> unlocated = block.dependencies;
  for (core::DependencyReference& reference : unlocated) reference.location.reset();
  return testkit::describe_all(unlocated);
}

// The same clearing for a whole block, for helpers that take a block rather than a list of
// references.
BuildingBlock unlocated(const BuildingBlock& block) {
  BuildingBlock copy = block;
  for (core::DependencyReference& reference : copy.dependencies) reference.location.reset();
  return copy;
}

ScanResult scan(const stdfs::path& root, const ScanConfig& config = {}) {
  ScanResult result = CSharpScanner().scan_workspace(root, config);
  // The error is only read on failure, since a gtest assertion evaluates its streamed message only
  // then. The result is returned either way, so callers can still ASSERT on it.
  EXPECT_TRUE(result.ok()) << result.error().message;
  return result;
}

// Shop.Api and Shop.Core in a solution: a file of Shop.Api uses Shop.Core's
// models (directly and through an alias), System.Text and a Microsoft
// package; Program.cs has no namespace.
TEST(CSharpScanner, GoldenSolutionScansToTheCheckedInDocument) {
  // The golden workspace checked in under the scanner's testdata.
  const stdfs::path root = testkit::source_path("scanner/csharp/testdata/golden");

  // Captures the log for the whole golden scan; this clean solution must log nothing.
  support::log::Capture log;
  // The scan is passed as a callable together with the checked-in JSON document it is compared
  // against; the blocks returned are examined below.
  const std::vector<BuildingBlock> first = testkit::expect_stable_golden_scan(
      [&] { return CSharpScanner().scan_workspace(root, ScanConfig{}); },
      "scanner/csharp/testdata/golden-scan.json");
  EXPECT_THAT(log.lines(), IsEmpty());

  // The points the document is there to show.
  ASSERT_EQ(first.size(), 2u);
  // A package's line count is the sum of what lies below it: Shop.Api's 19 is Shop's 16 plus
  // default's 3, and Shop.Core's 12 is Catalog's 8 plus Models' 4. Program.cs, which has no
  // namespace, lands in a package named default.
  EXPECT_THAT(outline(first), ElementsAre("Shop.Api Module src/Shop.Api 19",
                                          "  Shop Package src/Shop.Api/Shop 16",
                                          "    Api Package src/Shop.Api/Shop/Api 16",
                                          "      Orders Package src/Shop.Api/Shop/Api/Orders 16",
                                          "        OrderService Class src/Shop.Api/Shop/Api/Orders/OrderService 16",
                                          "  default Package src/Shop.Api/default 3",
                                          "    Program Class src/Shop.Api/default/Program 3",
                                          "Shop.Core Module src/Shop.Core 12",
                                          "  Shop Package src/Shop.Core/Shop 12",
                                          "    Core Package src/Shop.Core/Shop/Core 12",
                                          "      Catalog Class src/Shop.Core/Shop/Core/Catalog 8",
                                          "      Models Package src/Shop.Core/Shop/Core/Models 4",
                                          "        Order Class src/Shop.Core/Shop/Core/Models/Order 4"));
  // Project-level references carry "-" where a namespace would be. With external dependencies off,
  // Shop.Api's usings of System.Text and of the package add nothing here.
  EXPECT_THAT(references(first[0]), ElementsAre("Shop.Core - Shop.Core"));
  // The direct using and the alias of Shop.Core's models come out as one reference: the owning
  // project, the namespace joined by ::, and a name, here the namespace's last segment.
  EXPECT_THAT(references(*find_block(first, "src/Shop.Api/Shop/Api/Orders/OrderService")),
              ElementsAre("Shop.Core Shop::Core::Models Models"));
  // A using of a namespace of the file's own project still counts at block level, owned by
  // Shop.Api itself.
  EXPECT_THAT(references(*find_block(first, "src/Shop.Api/default/Program")),
              ElementsAre("Shop.Api Shop::Api::Orders Orders"));
  // Shop.Core uses no other project.
  EXPECT_THAT(references(first[1]), IsEmpty());
}

TEST(CSharpScanner, ExternalDependenciesAndPackageFilter) {
  const stdfs::path root = testkit::source_path("scanner/csharp/testdata/golden");
  ScanConfig external;
  // Asks for external dependencies as well.
  external.include_external = true;
  const ScanResult all = scan(root, external);
  ASSERT_TRUE(all.ok());
  // With externals wanted, the package reference joins the project-level list, after the project
  // reference.
  EXPECT_THAT(references((*all)[0]), ElementsAre("Shop.Core - Shop.Core",
                                                 "Microsoft.Extensions.Logging - Microsoft.Extensions.Logging"));
  // The external using has no owning project: its owner is empty and "-" stands for the namespace,
  // with Logging as its name.
  EXPECT_THAT(references(*find_block(*all, "src/Shop.Api/Shop/Api/Orders/OrderService")),
              ElementsAre(" - Logging", "Shop.Core Shop::Core::Models Models"));

  // Without Shop.Core in the scan, nothing refers to it.
  ScanConfig filtered;
  // The filter names projects by name; exactly one block remains, and its name is checked.
  filtered.package_filter = std::vector<std::string>{"Shop.Api"};
  const ScanResult api = scan(root, filtered);
  ASSERT_TRUE(api.ok());
  ASSERT_EQ(api->size(), 1u);
  EXPECT_EQ((*api)[0].name, "Shop.Api");
  EXPECT_THAT(references((*api)[0]), IsEmpty());
}

TEST(CSharpScanner, ProjectLevelReferencesComeFromUsedProjects) {
  testkit::TempDir dir;
  // References use backslash paths relative to the referencing project's directory.
  dir.write("Api/Api.csproj", "<Project><ItemGroup><ProjectReference Include=\"..\\Empty\\Empty.csproj\" />"
                              "</ItemGroup></Project>");
  // Core.Models.internals lies below Core.Models, the only namespace Core declares. Api.Other is
  // Api's own namespace, declared by B.cs.
  dir.write("Api/A.cs",
            "using Core.Models;\nusing Core.Models.internals;\nusing Api.Other;\nnamespace Api { class A {} }\n");
  // Core lies above Core.Models, so only a fallback owner can take it.
  dir.write("Api/B.cs", "using Core;\nnamespace Api.Other { class B {} }\n");
  dir.write("Core/Core.csproj", "<Project />");
  dir.write("Core/Models/M.cs", "namespace Core.Models { class M {} }\n");
  // Empty only references Core, so Api reaches Core through Empty.
  dir.write("Empty/Empty.csproj", "<Project><ItemGroup><ProjectReference Include=\"..\\Core\\Core.csproj\" />"
                                  "</ItemGroup></Project>");

  const ScanResult result = scan(dir.path());
  ASSERT_TRUE(result.ok());
  // Three modules, one for each project file, Empty included though it has no sources.
  ASSERT_EQ(result->size(), 3u);
  // Core is used through Empty, which Api references.
  EXPECT_THAT(references((*result)[0]), ElementsAre("Empty - Empty", "Core - Core"));
  // Empty, with no source files, has no children and a line count of 0, yet keeps its own project
  // reference to Core.
  const BuildingBlock& empty = (*result)[2];
  EXPECT_EQ(empty.name, "Empty");
  EXPECT_THAT(empty.children, IsEmpty());
  EXPECT_EQ(empty.loc, 0u);
  EXPECT_THAT(references(empty), ElementsAre("Core - Core"));
}

// Ownership goes by the namespaces the projects declare, never by a prefix
// of them nor by a project's name, and every file of a project declares:
// with Shop.Api declaring Shop.Api.Orders and Shop.Core declaring
// Shop.Core.Models, nothing owns Shop.Web.
TEST(CSharpScanner, UsingsBelongToTheLongestDeclaredNamespace) {
  testkit::TempDir dir;
  dir.write("Shop.Api/Shop.Api.csproj",
            "<Project><ItemGroup><ProjectReference Include=\"..\\Shop.Core\\Shop.Core.csproj\" /></ItemGroup></Project>");
  // No project declares Shop.Web or anything below it. Shop.Core.Models.Order lies below
  // Shop.Core.Models, which Shop.Core declares.
  dir.write("Shop.Api/Orders.cs", "using Shop.Web;\nusing Shop.Core.Models.Order;\nnamespace Shop.Api.Orders;\n");
  dir.write("Shop.Core/Shop.Core.csproj", "<Project />");
  // Shop.Core's one file declares Shop.Core.Models; no file declares Shop.Core or Shop itself.
  dir.write("Shop.Core/Order.cs", "namespace Shop.Core.Models;\nclass Order {}\n");

  const ScanResult result = scan(dir.path());
  ASSERT_TRUE(result.ok());
  // Block paths join the project directory, the namespace segments and the file's stem, as in
  // Shop.Api/Shop/Api/Orders/Orders. The reference keeps the namespace as the using wrote it,
  // below the declared one, while Shop.Web's using adds nothing.
  EXPECT_THAT(references(*find_block(*result, "Shop.Api/Shop/Api/Orders/Orders")),
              ElementsAre("Shop.Core Shop::Core::Models::Order Order"));
  // Only the project that owns a used namespace becomes a project-level reference.
  EXPECT_THAT(references((*result)[0]), ElementsAre("Shop.Core - Shop.Core"));

  // Core declares two namespaces only after its first twenty files, one of
  // them also declared by Billing, which comes later in the solution.
  testkit::TempDir bit;
  // Each solution line gives a project's name and its path relative to the solution. Their order
  // decides which of two declarers of one namespace comes first.
  bit.write("Bit.sln",
            "Project(\"{9A19103F}\") = \"Core\", \"Core\\Core.csproj\", \"{1}\"\n"
            "Project(\"{9A19103F}\") = \"Billing\", \"Billing\\Billing.csproj\", \"{2}\"\n"
            "Project(\"{9A19103F}\") = \"Identity\", \"Identity\\Identity.csproj\", \"{3}\"\n"
            "Project(\"{9A19103F}\") = \"Api\", \"Api\\Api.csproj\", \"{4}\"\n");
  // Core, Billing and Identity get empty project files; only Api references others.
  for (const char* project : {"Core", "Billing", "Identity"}) {
    bit.write(std::string(project) + "/" + project + ".csproj", "<Project />");
  }
  bit.write("Api/Api.csproj", "<Project><ItemGroup><ProjectReference Include=\"..\\Core\\Core.csproj\" />"
                              "<ProjectReference Include=\"..\\Billing\\Billing.csproj\" /></ItemGroup></Project>");
  // Twenty files, F10 to F29, in Core/a all declare Bit.Core. The files in Core/y and Core/z that
  // declare the other two namespaces come after them in byte order.
  for (int i = 0; i < 20; ++i) bit.write("Core/a/F" + std::to_string(10 + i) + ".cs", "namespace Bit.Core;\n");
  bit.write("Core/y/Enums.cs", "namespace Bit.Core.Billing.Enums;\n");
  bit.write("Core/z/Shared.cs", "namespace Bit.Shared;\n");
  // Billing declares Bit.Core.Billing exactly, and also Bit.Shared, which Core declares too.
  bit.write("Billing/Plan.cs", "namespace Bit.Core.Billing;\n");
  bit.write("Billing/Shared.cs", "namespace Bit.Shared;\n");
  bit.write("Identity/Tokens.cs", "namespace Bit.Identity;\n");
  // Four usings, one for each case below, in the same order.
  bit.write("Api/Uses.cs",
            "using Bit.Core.Billing.Enums;\nusing Bit.Shared;\nusing Microsoft.AspNetCore.Identity;\n"
            "using Bit.Core.Billing;\nnamespace Bit.Api;\n");
  const ScanResult projects = scan(bit.path());
  ASSERT_TRUE(projects.ok());
  ASSERT_EQ(projects->size(), 4u);
  const BuildingBlock* uses = find_block(*projects, "Api/Bit/Api/Uses");
  ASSERT_NE(uses, nullptr);
  // Core keeps Bit.Shared as the earlier project in the solution. Identity, though named like a
  // segment of the third using, owns nothing. Billing's exact declaration of Bit.Core.Billing wins
  // over Core's shorter Bit.Core and longer Bit.Core.Billing.Enums.
  const testkit::ImportCase cases[] = {
      {"declared only in the twenty-first file", "Core Bit::Core::Billing::Enums Enums", "Bit::Core::Billing::Enums"},
      {"declared by two projects, the first keeps it", "Core Bit::Shared Shared", "Bit::Shared"},
      {"a project named like a segment", "", "Microsoft::AspNetCore::Identity"},
      {"a shorter declared namespace", "Billing Bit::Core::Billing Billing", "Bit::Core::Billing"},
  };
  testkit::expect_import_cases(unlocated(*uses), cases);
  // Three, not four: the unowned using adds no dependency at all.
  EXPECT_EQ(uses->dependencies.size(), 3u);
  // Api's project references are exactly its two referenced projects, Core first as in its project
  // file; Identity, unreferenced, is absent.
  EXPECT_THAT(references((*projects)[3]), ElementsAre("Core - Core", "Billing - Billing"));
}

// A namespace several projects declare belongs to the using project itself,
// else to one it references (directly or not); declared by none of those,
// it is a library's, as the compiler sees nothing else.
TEST(CSharpScanner, UsingsPreferTheProjectAndItsReferences) {
  testkit::TempDir bit;
  bit.write("Bit.sln",
            "Project(\"{9A19103F}\") = \"Api\", \"Api\\Api.csproj\", \"{1}\"\n"
            "Project(\"{9A19103F}\") = \"Core\", \"Core\\Core.csproj\", \"{2}\"\n"
            "Project(\"{9A19103F}\") = \"Billing\", \"Billing\\Billing.csproj\", \"{3}\"\n"
            "Project(\"{9A19103F}\") = \"Admin\", \"Admin\\Admin.csproj\", \"{4}\"\n"
            "Project(\"{9A19103F}\") = \"Infra\", \"Infra\\Infra.csproj\", \"{5}\"\n");
  // A project file whose single ProjectReference points to the named sibling, as
  // ..\Name\Name.csproj.
  auto references_to = [](std::string_view project) {
    return "<Project><ItemGroup><ProjectReference Include=\"..\\" + std::string(project) + "\\" +
           std::string(project) + ".csproj\" /></ItemGroup></Project>";
  };
  bit.write("Api/Api.csproj", "<Project />");
  bit.write("Core/Core.csproj", "<Project />");
  // Billing references Core and Admin references Billing, so Admin reaches Core only through
  // Billing; Api, Core and Infra reference nothing.
  bit.write("Billing/Billing.csproj", references_to("Core"));
  bit.write("Admin/Admin.csproj", references_to("Billing"));
  bit.write("Infra/Infra.csproj", "<Project />");
  // Api, first in the solution, also declares Bit.Core.Enums, in a file of its own.
  bit.write("Api/Stray.cs", "namespace Bit.Core.Enums;\n");
  bit.write("Api/Api.cs", "namespace Bit;\n");
  bit.write("Core/Enums.cs", "namespace Bit.Core.Enums;\n");
  bit.write("Core/Uses.cs", "using Bit.Core.Enums;\nnamespace Bit.Core;\n");
  bit.write("Billing/Uses.cs", "using Bit.Core.Enums;\nnamespace Bit.Billing;\n");
  bit.write("Admin/Uses.cs", "using Bit.Core.Enums;\nusing Bit.Infra;\nnamespace Bit.Admin;\n");
  bit.write("Infra/Users.cs", "using Bit.Core.Enums;\nnamespace Bit.Infra.Users;\n");
  const ScanResult projects = scan(bit.path());
  ASSERT_TRUE(projects.ok());
  // Core's own declaration wins over Api's, though Api is earlier in the solution.
  EXPECT_THAT(references(*find_block(*projects, "Core/Bit/Core/Uses")), ElementsAre("Core Bit::Core::Enums Enums"));
  EXPECT_THAT(references(*find_block(*projects, "Billing/Bit/Billing/Uses")),
              ElementsAre("Core Bit::Core::Enums Enums"));  // referenced
  EXPECT_THAT(references(*find_block(*projects, "Admin/Bit/Admin/Uses")),
              ElementsAre("Core Bit::Core::Enums Enums"));  // through Billing; Infra, not referenced, is out of sight
  // Infra references neither Api nor Core, so its using of Bit.Core.Enums is left unowned,
  // although both declare it.
  EXPECT_THAT(references(*find_block(*projects, "Infra/Bit/Infra/Users/Users")), IsEmpty());
  // Blocks come in the solution's order, so index 1 is Core; its only using resolves to itself,
  // which adds no project-level reference.
  EXPECT_THAT(references((*projects)[1]), IsEmpty());
}

// A namespace segment never merges with a Class block of its name, and the
// project's path goes in front of a top-level namespace unless it is that
// namespace as a whole component.
TEST(CSharpScanner, NamespaceNestingAndTopLevelPaths) {
  testkit::TempDir dir;
  dir.write("Shop/Shop.csproj", "<Project />");
  // Namespace Shop holds a class Models while Shop.Models is also a namespace, so both appear,
  // side by side, as a Class block and a Package block.
  dir.write("Shop/Models.cs", "namespace Shop;\nclass Models {}\n");
  dir.write("Shop/Models/Item.cs", "namespace Shop.Models;\nclass Item {}\n");
  // ShopX starts with the directory's name but is not that name, so its package path keeps the
  // prefix, Shop/ShopX, while namespace Shop maps onto Shop itself.
  dir.write("Shop/X.cs", "namespace ShopX;\nclass X {}\n");
  dir.write("src/Shop.Api/Shop.Api.csproj", "<Project />");
  // This directory's last component is Shop.Api, not Shop, so the top-level namespace Shop gets
  // the path src/Shop.Api/Shop.
  dir.write("src/Shop.Api/Api.cs", "namespace Shop.Api;\n");

  const ScanResult result = scan(dir.path());
  ASSERT_TRUE(result.ok());
  // Line counts add up: the Shop module's 6 is 4 in Shop plus 2 in ShopX, and Shop's 4 is the
  // class Models plus the package Models.
  EXPECT_THAT(outline(*result), ElementsAre("Shop Module Shop 6",
                                            "  Shop Package Shop 4",
                                            "    Models Class Shop/Models 2",
                                            "    Models Package Shop/Models 2",
                                            "      Item Class Shop/Models/Item 2",
                                            "  ShopX Package Shop/ShopX 2",
                                            "    X Class Shop/ShopX/X 2",
                                            "Shop.Api Module src/Shop.Api 1",
                                            "  Shop Package src/Shop.Api/Shop 1",
                                            "    Api Package src/Shop.Api/Shop/Api 1",
                                            "      Api Class src/Shop.Api/Shop/Api/Api 1"));
}

TEST(CSharpScanner, ProjectsKeepTheirOwnFiles) {
  // Two project files of one name: two packages named by their paths,
  // each scanned from its own directory, each referenced by its own path.
  testkit::TempDir twins;
  twins.write("a/Lib/Lib.csproj", "<Project />");
  twins.write("a/Lib/A.cs", "namespace A;\n");
  // Both project files are named Lib.csproj, so each module is named by its path without the
  // extension: a/Lib/Lib and b/Lib/Lib.
  twins.write("b/Lib/Lib.csproj", "<Project />");
  twins.write("b/Lib/B.cs", "namespace B;\n");
  // App references only b's Lib, by path, so its using of B resolves to b/Lib/Lib.
  twins.write("App/App.csproj",
              "<Project><ItemGroup><ProjectReference Include=\"..\\b\\Lib\\Lib.csproj\" /></ItemGroup></Project>");
  twins.write("App/P.cs", "using B;\nnamespace App;\n");
  // Captures the info line logged about the clashing names.
  support::log::Capture log;
  const ScanResult named_alike = scan(twins.path());
  ASSERT_TRUE(named_alike.ok());
  EXPECT_THAT(outline(*named_alike),
              ElementsAre("App Module App 2", "  App Package App 2", "    P Class App/P 2",
                          "a/Lib/Lib Module a/Lib 1", "  A Package a/Lib/A 1", "    A Class a/Lib/A/A 1",
                          "b/Lib/Lib Module b/Lib 1", "  B Package b/Lib/B 1", "    B Class b/Lib/B/B 1"));
  EXPECT_THAT(references((*named_alike)[0]), ElementsAre("b/Lib/Lib - b/Lib/Lib"));
  EXPECT_THAT(references(*find_block(*named_alike, "App/P")), ElementsAre("b/Lib/Lib B B"));
  // The info line counts the clashing project files and lists the path names they were given.
  EXPECT_THAT(log.lines(), ElementsAre(" INFO 2 C# project files share their names with others and are named by "
                                       "their paths: a/Lib/Lib, b/Lib/Lib"));

  // A project at the root leaves a nested project's files to it.
  testkit::TempDir nested;
  // Root.csproj sits at the workspace root, so its module path is empty and prints as a double
  // space.
  nested.write("Root.csproj", "<Project />");
  nested.write("Program.cs", "namespace Root;\n");
  nested.write("tests/Root.Tests/Root.Tests.csproj", "<Project />");
  nested.write("tests/Root.Tests/Test.cs", "namespace Root.Tests;\n");
  const ScanResult root_project = scan(nested.path());
  ASSERT_TRUE(root_project.ok());
  // Root's line count is 1, from Program.cs alone, as Test.cs belongs only to the nested
  // Root.Tests. With an empty project path, Root's package path is just Root.
  EXPECT_THAT(outline(*root_project),
              ElementsAre("Root Module  1", "  Root Package Root 1", "    Program Class Root/Program 1",
                          "Root.Tests Module tests/Root.Tests 1", "  Root Package tests/Root.Tests/Root 1",
                          "    Tests Package tests/Root.Tests/Root/Tests 1",
                          "      Test Class tests/Root.Tests/Root/Tests/Test 1"));
}

// Each small solution showed a fault before: the rule it holds to.
TEST(CSharpScanner, UsingsInsideNamespacesAreRelativeAndLocated) {
  testkit::TempDir dir;
  // A project at the root, so block paths start at the namespace.
  dir.write("Bus.csproj", "<Project />");
  // Usings inside a namespace block resolve against the enclosing namespaces. Topology becomes the
  // Topology namespace under Transport. Middleware, which is not declared under Transport, becomes
  // the one at the top level.
  dir.write("Configuration/Configurator.cs",
            "namespace MassTransit.Transport.Configuration\n{\n    using Topology;\n    using Middleware;\n"
            "    class Configurator {}\n}\n");
  // A using after a file-scoped namespace resolves the same way, to the Configuration namespace
  // under Transport.
  dir.write("Topology/BusTopology.cs", "namespace MassTransit.Transport.Topology;\n\nusing Configuration;\n");
  dir.write("Middleware/Filter.cs", "namespace MassTransit.Middleware;\n");
  const ScanResult result = scan(dir.path());
  ASSERT_TRUE(result.ok());
  const BuildingBlock* configurator =
      find_block(*result, "MassTransit/Transport/Configuration/Configurator");
  ASSERT_NE(configurator, nullptr);
  EXPECT_THAT(testkit::describe_all(configurator->dependencies),
              ElementsAre("Bus MassTransit::Middleware Middleware @Configuration/Configurator.cs:4 using Middleware;",
                          "Bus MassTransit::Transport::Topology Topology @Configuration/Configurator.cs:3 using Topology;"));
  EXPECT_THAT(references(*find_block(*result, "MassTransit/Transport/Topology/BusTopology")),
              ElementsAre("Bus MassTransit::Transport::Configuration Configuration"));
}

// Aspire's shape: a file compiled into two projects through a linked
// Compile item is a block of each and serves each one's own using, and
// Compile Remove takes files out of the model.
TEST(CSharpScanner, FilesAreWhereMsBuildCompilesThem) {
  testkit::TempDir dir;
  dir.write("App.sln",
            "Project(\"{9A19103F}\") = \"Dashboard\", \"src\\Dashboard\\Dashboard.csproj\", \"{1}\"\n"
            "Project(\"{9A19103F}\") = \"Hosting\", \"src\\Hosting\\Hosting.csproj\", \"{2}\"\n");
  // SharedDir is built from the props file's own directory, so it points at src/Shared/ whichever
  // project imports it.
  dir.write("Directory.Build.props",
            "<Project><PropertyGroup><SharedDir>$(MSBuildThisFileDirectory)src/Shared/</SharedDir></PropertyGroup>"
            "</Project>");
  // Each project's directory fills in MSBuildProjectDirectory, so Hosting's api/Hosting.cs is
  // removed from its compile items.
  dir.write("src/Directory.Build.targets",
            "<Project><ItemGroup><Compile Remove=\"$(MSBuildProjectDirectory)/api/*.cs\" /></ItemGroup></Project>");
  // Both projects include the same shared file with a Link path; the block path follows the file's
  // namespace, not the link.
  const std::string linked = "<Project><ItemGroup><Compile Include=\"$(SharedDir)Model\\Known.cs\" "
                             "Link=\"Model\\Known.cs\" /></ItemGroup></Project>";
  dir.write("src/Dashboard/Dashboard.csproj", linked);
  dir.write("src/Dashboard/Model/Resource.cs", "namespace App.Dashboard.Model;\n");
  dir.write("src/Hosting/Hosting.csproj", linked);
  dir.write("src/Hosting/Host.cs", "using App.Dashboard.Model;\nnamespace App.Hosting;\n");
  dir.write("src/Hosting/api/Hosting.cs", "using App.Dashboard.Model;\nnamespace App.Hosting;\n");
  dir.write("src/Shared/Model/Known.cs", "namespace App.Dashboard.Model;\n");

  support::log::Capture log;
  const ScanResult result = scan(dir.path());
  ASSERT_TRUE(result.ok());
  // Evaluating these properties and items logs nothing.
  EXPECT_THAT(log.lines(), IsEmpty());
  // Known appears once in each module. Hosting's 3 lines are Known's 1 plus Host's 2, and
  // api/Hosting.cs has no block.
  EXPECT_THAT(outline(*result),
              ElementsAre("Dashboard Module src/Dashboard 2", "  App Package src/Dashboard/App 2",
                          "    Dashboard Package src/Dashboard/App/Dashboard 2",
                          "      Model Package src/Dashboard/App/Dashboard/Model 2",
                          "        Known Class src/Dashboard/App/Dashboard/Model/Known 1",
                          "        Resource Class src/Dashboard/App/Dashboard/Model/Resource 1",
                          "Hosting Module src/Hosting 3", "  App Package src/Hosting/App 3",
                          "    Dashboard Package src/Hosting/App/Dashboard 1",
                          "      Model Package src/Hosting/App/Dashboard/Model 1",
                          "        Known Class src/Hosting/App/Dashboard/Model/Known 1",
                          "    Hosting Package src/Hosting/App/Hosting 2",
                          "      Host Class src/Hosting/App/Hosting/Host 2"));
  // Each copy's source is the file's real path, not the Link path.
  EXPECT_EQ(find_block(*result, "src/Dashboard/App/Dashboard/Model/Known")->source_file, "src/Shared/Model/Known.cs");
  EXPECT_EQ(find_block(*result, "src/Hosting/App/Dashboard/Model/Known")->source_file, "src/Shared/Model/Known.cs");
  // Hosting compiles a file of App.Dashboard.Model itself, so its using of
  // that namespace stays inside it.
  EXPECT_THAT(references(*find_block(*result, "src/Hosting/App/Hosting/Host")),
              ElementsAre("Hosting App::Dashboard::Model Model"));
  // Hosting, at index 1, references no project, since its one using stays inside it.
  EXPECT_THAT(references((*result)[1]), IsEmpty());

  // The same from a root given relative to the working directory.
  const stdfs::path before = stdfs::current_path();
  stdfs::current_path(dir.path().parent_path());
  // Only the directory's name is passed, resolved against its parent, which is now current.
  const ScanResult relative = scan(dir.path().filename());
  stdfs::current_path(before);
  ASSERT_TRUE(relative.ok());
  EXPECT_EQ(outline(*relative), outline(*result));
}

// A namespace found only below or above the one a using names counts only
// when the importer itself or a project it references declares it.
TEST(CSharpScanner, FallbackOwnersOnlyThroughProjectReferences) {
  testkit::TempDir dir;
  dir.write("Ext.sln",
            "Project(\"{9A19103F}\") = \"Sdk\", \"Sdk\\Sdk.csproj\", \"{1}\"\n"
            "Project(\"{9A19103F}\") = \"App\", \"App\\App.csproj\", \"{2}\"\n"
            "Project(\"{9A19103F}\") = \"Tool\", \"Tool\\Tool.csproj\", \"{3}\"\n");
  dir.write("Sdk/Sdk.csproj", "<Project />");
  // Sdk declares only Ext.Sdk.Sub; the usings name Ext.Sdk above it and Ext.Sdk.Sub.Types below
  // it.
  dir.write("Sdk/Sub.cs", "namespace Ext.Sdk.Sub;\n");
  dir.write("App/App.csproj", "<Project />");
  // App references nothing, so neither using finds an owner.
  dir.write("App/A.cs", "using Ext.Sdk;\nusing Ext.Sdk.Sub.Types;\nnamespace App;\n");
  dir.write("Tool/Tool.csproj",
            "<Project><ItemGroup><ProjectReference Include=\"..\\Sdk\\Sdk.csproj\" /></ItemGroup></Project>");
  // Tool writes the same usings but references Sdk.
  dir.write("Tool/T.cs", "using Ext.Sdk;\nusing Ext.Sdk.Sub.Types;\nnamespace Tool;\n");
  const ScanResult result = scan(dir.path());
  ASSERT_TRUE(result.ok());
  EXPECT_THAT(references(*find_block(*result, "App/A")), IsEmpty());
  // App, at index 1 in solution order, gets no project reference either.
  EXPECT_THAT(references((*result)[1]), IsEmpty());
  // Both of Tool's usings go to Sdk, each keeping its namespace as the using wrote it.
  EXPECT_THAT(references(*find_block(*result, "Tool/T")),
              ElementsAre("Sdk Ext::Sdk Sdk", "Sdk Ext::Sdk::Sub::Types Types"));
}

// ASCII text as UTF-16 with its byte order mark.
std::string utf16(std::string_view ascii, bool big_endian) {
  // FF FE marks little-endian and FE FF big-endian. Each character gets a zero byte after it, or
  // before it for big-endian, so "AB" little-endian becomes FF FE 41 00 42 00.
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) {
    out.push_back(big_endian ? '\0' : c);
    out.push_back(big_endian ? c : '\0');
  }
  return out;
}

// Small workspaces, each showing one rule of what the compiler of a project
// sees: which projects there are, which of them a project references, which
// sections of a file it compiles and which files.
TEST(CSharpScanner, WhatEachProjectsCompilationSees) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  using Expected = std::vector<std::pair<std::string, std::vector<std::string>>>;
  // A project file whose only item is a reference to the sibling Lib project; several cases reuse
  // it.
  const std::string refs_lib = "<Project><ItemGroup><ProjectReference Include=\"..\\Lib\\Lib.csproj\" /></ItemGroup></Project>";
  // One small workspace per case; the three trailing lists default to empty, so most cases give
  // only files and references.
  struct Case {
    const char* label;
    Files files;
    // An empty list asserts none. With the SDK, a using counts if any build compiles it: net462
    // defines NETFRAMEWORK, net8.0 NET8_0_OR_GREATER, the debug configuration DEBUG. Never's
    // symbols come from no build. Shim.cs, removed from the net8.0 build, is read with net462's
    // symbols only, so it uses Acme.Lib, not Acme.Modern.
    Expected references;  // block path -> its references
    // The Shared file reached through a parent props file's SourceRoot, a Windows-only file whose
    // condition is taken as true, both UTF-16 files, and the legacy shim in Core are here. Core's
    // lower-case legacysupport still meets the condition, and its netstandard2.0 build is not
    // compatible with netcoreapp3.1.
    std::vector<std::string> present = {};
    // The shim has no block in Modern, whose only framework, net8.0, is compatible, or in Bench,
    // which never sets LegacySupport. Extra's file, whose condition nothing makes true, is absent
    // too, as are the sections of #if branches that Gate does not compile.
    std::vector<std::string> absent = {};
    // Expected log lines, in full and in order: one warning names Compile items with a property
    // nothing defines, the other names conditions the scan takes as true.
    std::vector<std::string> warnings = {};
  };
  const Case cases[] = {
      {"a solution in a subfolder names ..\\ projects",
       {{"src/Acme.sln", "Project(\"{1}\") = \"Lib\", \"Lib\\Lib.csproj\", \"{2}\"\n"
                         "Project(\"{1}\") = \"T\", \"..\\tests\\T\\T.csproj\", \"{3}\"\n"},
        {"src/Lib/Lib.csproj", "<Project />"},
        {"src/Lib/L.cs", "namespace Acme.Core;\n"},
        {"tests/T/T.csproj", "<Project><ItemGroup><ProjectReference Include=\"..\\..\\src\\Lib\\Lib.csproj\" />"
                             "</ItemGroup></Project>"},
        {"tests/T/T.cs", "using Acme.Core;\nnamespace Acme.Tests;\n"}},
       {{"tests/T", {"Lib - Lib"}}, {"tests/T/Acme/Tests/T", {"Lib Acme::Core Core"}}}},
      {"loose projects at any depth, no solution",
       {{"a/App/App.csproj", "<Project><ItemGroup><ProjectReference Include=\"..\\b\\c\\d\\e\\f\\Lib\\Lib.csproj\" />"
                             "</ItemGroup></Project>"},
        {"a/App/A.cs", "using Acme.Core;\nnamespace Acme.App;\n"},
        {"a/b/c/d/e/f/Lib/Lib.csproj", "<Project />"},
        {"a/b/c/d/e/f/Lib/L.cs", "namespace Acme.Core;\n"}},
       {{"a/App/Acme/App/A", {"Lib Acme::Core Core"}}}},
      {"an exact declarer out of sight owns nothing: no circle",
       {{"App/App.csproj", refs_lib},
        {"App/Vendored.cs", "namespace OpenTelemetry.Trace;\n"},
        {"App/A.cs", "using Acme.Lib;\nnamespace Acme.App;\n"},
        {"Lib/Lib.csproj", "<Project />"},
        {"Lib/L.cs", "using OpenTelemetry.Trace;\nusing Xunit;\nnamespace Acme.Lib;\n"},
        {"Kit/Kit.csproj", "<Project />"},
        {"Kit/X.cs", "namespace Xunit;\n"}},
       {{"Lib", {}}, {"Lib/Acme/Lib/L", {}}, {"App/Acme/App/A", {"Lib Acme::Lib Lib"}}}},
      {"a relative candidate out of sight is not taken",
       {{"Lib/Lib.csproj", "<Project />"},
        {"Lib/L.cs", "namespace Acme.Transport { using Azure.Messaging; }\n"},
        {"Tests/Tests.csproj", refs_lib},
        {"Tests/T.cs", "namespace Acme.Azure.Tests { using Acme.Transport; }\n"}},
       {{"Lib", {}}, {"Tests/Acme/Azure/Tests/T", {"Lib Acme::Transport Transport"}}}},
      {"an analyzer reference is no compile reference",
       {{"App/App.csproj", "<Project><ItemGroup>\n"
                           "<ProjectReference Include=\"..\\Gen\\Gen.csproj\" ReferenceOutputAssembly=\"false\" "
                           "OutputItemType=\"Analyzer\" />\n"
                           "<ProjectReference Include=\"..\\Order\\Order.csproj\">\n"
                           "  <ReferenceOutputAssembly>False</ReferenceOutputAssembly>\n"
                           "</ProjectReference>\n"
                           "<!-- <ProjectReference Include=\"..\\Old\\Old.csproj\" /> -->\n"
                           "</ItemGroup></Project>"},
        {"App/A.cs", "using Acme.Gen;\nusing Acme.Order;\nnamespace Acme.App;\n"},
        {"Gen/Gen.csproj", "<Project />"},
        {"Gen/G.cs", "namespace Acme.Gen;\n"},
        {"Order/Order.csproj", "<Project />"},
        {"Order/O.cs", "namespace Acme.Order;\n"},
        {"Old/Old.csproj", "<Project />"}},
       {{"App", {}}, {"App/Acme/App/A", {}}}},
      {"#if sections under defined and undefined symbols",
       {{"Gate/Gate.csproj", "<Project><PropertyGroup><DefineConstants>$(DefineConstants);CLUSTERING</DefineConstants>"
                             "</PropertyGroup>"
                             "<PropertyGroup Condition=\"'$(TargetFramework)' == 'net8.0'\">"
                             "<DefineConstants>$(DefineConstants);REMINDERS</DefineConstants></PropertyGroup>"
                             "</Project>"},
        {"Gate/Shared.cs", "#if CLUSTERING && !REMINDERS\nnamespace Acme.Clustering\n#elif REMINDERS\n"
                           "namespace Acme.Reminders\n#else\nnamespace Acme.Other\n#endif\n{\n#if DEBUG\n"
                           "  using Acme.Lib;\n#endif\n}\n"},
        {"Other/Other.csproj", "<Project><ItemGroup><Compile Include=\"..\\Gate\\Shared.cs\" /></ItemGroup>"
                               "<ItemGroup><ProjectReference Include=\"..\\Lib\\Lib.csproj\" /></ItemGroup></Project>"},
        {"Other/O.cs", "using Acme.Other;\nnamespace Acme.Consumer;\n"},
        {"Lib/Lib.csproj", "<Project />"},
        {"Lib/L.cs", "namespace Acme.Lib;\n"}},
       {{"Gate/Acme/Clustering/Shared", {}}, {"Other/Acme/Consumer/O", {"Other Acme::Other Other"}}},
       {"Gate/Acme/Clustering/Shared"},
       {"Gate/Acme/Reminders", "Gate/Acme/Other"}},
      {"a property from a parent props file reached through an import",
       {{"Directory.Build.props", "<Project><PropertyGroup><SourceRoot>$(MSBuildThisFileDirectory)src/</SourceRoot>"
                                  "</PropertyGroup></Project>"},
        {"test/Directory.Build.props",
         "<Project><Import Project=\"$([MSBuild]::GetPathOfFileAbove('$(_DirectoryBuildPropsFile)', "
         "'$(MSBuildThisFileDirectory)../'))\" /></Project>"},
        {"test/T/T.csproj", "<Project><ItemGroup><Compile Include=\"$(SourceRoot)Shared/*.cs\" />"
                            "<Compile Include=\"$(RepoRoot)Gen/*.cs\" /></ItemGroup></Project>"},
        {"test/T/T.cs", "namespace Acme.Tests;\n"},
        {"src/Shared/S.cs", "namespace Acme.Shared;\n"}},
       {},
       {"test/T/Acme/Shared/S"},
       {},
       {" WARN 1 Compile items of T name properties the scan cannot evaluate: $(RepoRoot)Gen/*.cs"}},
      {"the SDK's symbols of each target framework and configuration, the union of the builds",
       {{"Lib/Lib.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\" />"},
        {"Lib/L.cs", "namespace Acme.Lib;\n"},
        {"App/App.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\"><PropertyGroup>"
                           "<TargetFrameworks>net462;net8.0</TargetFrameworks></PropertyGroup>"
                           "<ItemGroup><ProjectReference Include=\"..\\Lib\\Lib.csproj\" /></ItemGroup></Project>"},
        {"App/Modern.cs", "#if NET8_0_OR_GREATER\nusing Acme.Lib;\nnamespace Acme.Modern;\n#endif\n"},
        {"App/Legacy.cs", "#if NETFRAMEWORK\nnamespace Acme.Legacy\n{\n  using Acme.Lib;\n}\n#endif\n"},
        {"App/Debug.cs", "namespace Acme.App;\n#if DEBUG\nusing Acme.Lib;\n#endif\n"},
        {"App/Never.cs", "namespace Acme.Never;\n#if NET9_0_OR_GREATER || NETSTANDARD\nusing Acme.Lib;\n#endif\n"}},
       {{"App/Acme/Modern/Modern", {"Lib Acme::Lib Lib"}},
        {"App/Acme/Legacy/Legacy", {"Lib Acme::Lib Lib"}},
        {"App/Acme/App/Debug", {"Lib Acme::Lib Lib"}},
        {"App/Acme/Never/Never", {}}}},
      {"a file compiled by one framework's build only is read with that build's symbols",
       {{"Lib/Lib.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\" />"},
        {"Lib/L.cs", "namespace Acme.Lib;\n"},
        {"Lib/M.cs", "namespace Acme.Modern;\n"},
        {"App/App.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\"><PropertyGroup>"
                           "<TargetFrameworks>net462;net8.0</TargetFrameworks></PropertyGroup>"
                           "<ItemGroup><ProjectReference Include=\"..\\Lib\\Lib.csproj\" /></ItemGroup>"
                           "<ItemGroup Condition=\"'$(TargetFramework)' != 'net462'\"><Compile Remove=\"Shim.cs\" />"
                           "</ItemGroup></Project>"},
        {"App/Shim.cs", "namespace Acme.Shim;\n#if NETFRAMEWORK\nusing Acme.Lib;\n#else\nusing Acme.Modern;\n#endif\n"}},
       {{"App/Acme/Shim/Shim", {"Lib Acme::Lib Lib"}}}},
      {"an item group under a condition nothing makes true compiles nothing: no circle",
       {{"Core/Core.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\"><ItemGroup Condition=\"'$(UseExtra)' == 'true'\">"
                             "<Compile Include=\"../Extra/E.cs\" /></ItemGroup></Project>"},
        {"Core/C.cs", "namespace Acme.Core;\n"},
        {"Extra/E.cs", "using Acme.App;\nnamespace Acme.Core.Extra;\n"},
        {"App/App.csproj", "<Project><ItemGroup><ProjectReference Include=\"..\\Core\\Core.csproj\" /></ItemGroup></Project>"},
        {"App/A.cs", "using Acme.Core;\nnamespace Acme.App;\n"}},
       {{"Core", {}}},
       {},
       {"Core/Acme/Core/Extra/E"}},
      {"an item condition by target framework (Polly's legacy support)",
       {{"eng/Common.props",
         "<Project><ItemGroup Condition=\"'$(LegacySupport)' == 'true' AND "
         "!$([MSBuild]::IsTargetFrameworkCompatible($(TargetFramework), 'netcoreapp3.1'))\">"
         "<Compile Include=\"$(MSBuildThisFileDirectory)..\\src\\LegacySupport\\*.cs\" /></ItemGroup></Project>"},
        {"Directory.Build.props", "<Project><Import Project=\"eng/Common.props\" /></Project>"},
        {"src/LegacySupport/Shim.cs", "namespace System.Runtime.CompilerServices;\n"},
        {"src/Core/Core.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\"><PropertyGroup>"
                                 "<TargetFrameworks>net8.0;netstandard2.0</TargetFrameworks>"
                                 "<legacysupport>true</legacysupport></PropertyGroup></Project>"},
        {"src/Modern/Modern.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\"><PropertyGroup>"
                                     "<TargetFramework>net8.0</TargetFramework><LegacySupport>true</LegacySupport>"
                                     "</PropertyGroup></Project>"},
        {"src/Bench/Bench.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\"><PropertyGroup>"
                                   "<TargetFramework>net462</TargetFramework></PropertyGroup></Project>"}},
       {},
       {"src/Core/System/Runtime/CompilerServices/Shim"},
       {"src/Modern/System", "src/Bench/System"}},
      {"projects sharing a folder each take its files; a Designer file is a source",
       {{"Lib/Lib.csproj", "<Project />"},
        {"Lib/L.cs", "namespace Acme.Lib;\n"},
        {"Gen/Gen.A.csproj", "<Project><ItemGroup><ProjectReference Include=\"..\\Lib\\Lib.csproj\" /></ItemGroup></Project>"},
        {"Gen/Gen.B.csproj", "<Project><ItemGroup><ProjectReference Include=\"..\\Lib\\Lib.csproj\" />"
                             "<Compile Remove=\"Only.A.cs\" /></ItemGroup></Project>"},
        {"Gen/Gen.C.csproj", "<Project />"},
        {"Gen/Analyzer.cs", "namespace Acme.Gen;\n"},
        {"Gen/Only.A.cs", "namespace Acme.Gen;\n"},
        {"Gen/Migration.Designer.cs", "using Acme.Lib;\nnamespace Acme.Gen;\n"}},
       {{"Gen/Acme/Gen/Migration.Designer", {"Lib Acme::Lib Lib"}}},
       {"Gen/Acme/Gen/Analyzer", "Gen/Acme/Gen/Only.A"},
       {}},
      {"type names in code bound as the compiler binds them",
       {{"Lib/Lib.csproj", "<Project />"},
        {"Lib/Thing.cs", "namespace Acme.Lib { public class Thing {} public class MarkerAttribute {}\n"
                         "  public class Helper { public class Inner {} } }\n"},
        {"Lib/Base.cs", "namespace Acme { public class Base {} }\n"},
        {"Lib/Global.cs", "public class Glob {}\n"},
        {"Lib/Keyframe.cs", "namespace Jellyfin.MediaEncoding.Keyframes;\npublic record KeyframeData;\n"},
        {"App/App.csproj", refs_lib},
        {"App/Enclosing.cs", "namespace Acme.App.Impl { class Worker : Base { } }\n"},
        {"App/Qualified.cs", "namespace Jellyfin.Server.Implementations.Item;\n"
                             "class Repo { MediaEncoding.Keyframes.KeyframeData Load() => null; }\n"},
        {"App/Global.cs", "namespace Acme.App { class G { global::Acme.Lib.Thing t; } }\n"},
        {"App/Alias.cs", "using L = Acme.Lib;\nnamespace Acme.App { class A { L::Helper.Inner h; } }\n"},
        {"App/Attribute.cs", "using Acme.Lib;\nnamespace Acme.App { [Marker] class M { } }\n"},
        {"App/SameNamespace.cs", "namespace Acme.Lib.Extensions { class S { Helper h; Unknown u; } }\n"},
        {"App/Expression.cs", "namespace Acme.Lib.Use { class E { void Run() { Thing.Create(); } } }\n"},
        {"App/Local.cs", "namespace Acme.Lib.Use { class F { void Run(object Thing) { Thing.Create(); } } }\n"},
        {"App/Nowhere.cs", "namespace Acme.App { class N { Unknown u; System.IO.File f; Glob g; } }\n"},
        {"App/Generic.cs", "namespace Acme.Lib.Use { class Box<Thing> { Thing t; void M<Helper>(Helper h) {} } }\n"},
        {"App/Own.cs", "namespace Acme.App.Other { class O { Impl.Worker w; } }\n"}},
       {{"App/Acme/App/Impl/Enclosing", {"Lib Acme Base"}},
        {"App/Jellyfin/Server/Implementations/Item/Qualified", {"Lib Jellyfin::MediaEncoding::Keyframes KeyframeData"}},
        {"App/Acme/App/Global", {"Lib Acme::Lib Thing"}},
        {"App/Acme/App/Alias", {"Lib Acme::Lib Lib"}},
        {"App/Acme/App/Attribute", {"Lib Acme::Lib Lib"}},
        {"App/Acme/Lib/Extensions/SameNamespace", {"Lib Acme::Lib Helper"}},
        {"App/Acme/Lib/Use/Expression", {"Lib Acme::Lib Thing"}},
        {"App/Acme/Lib/Use/Local", {}},
        {"App/Acme/App/Nowhere", {"Lib default Glob"}},
        {"App/Acme/Lib/Use/Generic", {}},
        {"App/Acme/App/Other/Own", {"App Acme::App::Impl Worker"}}}},
      {"a tangle of namespaces made by a base type bound through the enclosing namespace",
       {{"Co/Co.csproj", "<Project />"},
        {"Co/Base.cs", "namespace Co.Core { public class Base {} }\n"},
        {"Co/Service.cs", "namespace Co.Core { class Service { Impl.Worker w; } }\n"},
        {"Co/Impl/Worker.cs", "namespace Co.Core.Impl { class Worker : Base {} }\n"}},
       {{"Co/Core/Impl/Worker", {"Co Co::Core Base"}}, {"Co/Core/Service", {"Co Co::Core::Impl Worker"}}}},
      {"a condition the scan cannot weigh holds and is named",
       {{"App/App.csproj", "<Project><ItemGroup Condition=\"$([MSBuild]::IsOSPlatform('Windows'))\">"
                           "<Compile Include=\"../Win/W.cs\" /></ItemGroup></Project>"},
        {"Win/W.cs", "namespace Acme.Win;\n"}},
       {},
       {"App/Acme/Win/W"},
       {},
       {" WARN 1 conditions of App the scan cannot evaluate are taken as true: "
        "$([MSBuild]::IsOSPlatform('Windows'))"}},
      {"a UTF-16 source with its byte order mark",
       {{"App/App.csproj", "<Project />"},
        {"App/Le.cs", utf16("namespace A;\n", false)},
        {"App/Be.cs", utf16("namespace B;\n", true)}},
       {},
       {"App/A/Le", "App/B/Be"}},
  };
  // Each case gets its own directory and log capture, so neither files nor log lines carry over;
  // an ASSERT failing inside the loop ends the whole test and skips the remaining cases.
  for (const Case& c : cases) {
    testkit::TempDir dir;
    for (const auto& [path, content] : c.files) dir.write(path, content);
    support::log::Capture log;
    const ScanResult result = scan(dir.path());
    ASSERT_TRUE(result.ok()) << c.label;
    for (const auto& [path, expected] : c.references) {
      // In the type-binding case, Worker's base Base is found in the enclosing namespace Acme.
      // MediaEncoding.Keyframes completes from the enclosing Jellyfin namespace of its file, and
      // global:: names Acme.Lib.Thing directly.
      const BuildingBlock* block = find_block(*result, path);
      ASSERT_NE(block, nullptr) << c.label << ": " << path;
      // Compared as whole lists. A parameter or type parameter named like a type hides that type
      // and adds nothing. A type in no namespace is owned with namespace default. Impl.Worker from
      // Acme.App.Other binds within App itself.
      EXPECT_EQ(references(*block), expected) << c.label << ": " << path;
    }
    // Presence and absence are EXPECTs, so every listed path is checked even after one fails.
    for (const std::string& path : c.present) EXPECT_NE(find_block(*result, path), nullptr) << c.label << ": " << path;
    for (const std::string& path : c.absent) EXPECT_EQ(find_block(*result, path), nullptr) << c.label << ": " << path;
    // Compared in full, so any unexpected log line fails the case.
    EXPECT_EQ(log.lines(), c.warnings) << c.label;
  }
}

TEST(CSharpScanner, DiscoveryErrorIsTheScanError) {
  testkit::TempDir dir;
  // Called directly rather than through scan, whose EXPECT would fail on the very error this test
  // wants.
  const ScanResult result = CSharpScanner().scan_workspace(dir.path(), ScanConfig{});
  ASSERT_FALSE(result.ok());
  // The message names the root as given, in the platform's native path form.
  EXPECT_EQ(result.error().message, "No .sln or .csproj found at " + dir.path().native());
}

}  // namespace
}  // namespace quillbarrow::scanner::csharp
