/*
 * Checks C# project discovery on literal strings and on real trees in temporary directories, links
 * included. Small helpers build .sln Project entries and minimal .csproj texts. The text parsers
 * are tested on strings alone, while find_solution_file, read_csharp_workspace and
 * read_csproj_project run against files on disk. log::Capture records the WARN lines so each test
 * can assert which skips are reported and which stay silent. The tests pin result order, each name
 * once, and the fallback from a solution to the walk.
 */
#include "scanner/csharp/package_finder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log.h"
#include "testkit/blocks.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::csharp::package_finder {
namespace {

namespace stdfs = std::filesystem;
using core::BuildingBlock;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testkit::names_of;
using testkit::paths_of;

// The solution pattern ignores the braced type, so an entry is kept or dropped only by whether its
// path ends in .csproj, whichever of these two types it carries.
constexpr std::string_view kCsProjectType = "{FAE04EC0-301F-11D3-BF4B-00C04F79EFBC}";
constexpr std::string_view kFolderType = "{2150E333-8FDC-42A3-9474-1A3956D46DE8}";

// One .sln entry with its EndProject line; the trailing braced value is fixed because the pattern
// never reads it.
std::string project_line(std::string_view type, std::string_view name, std::string_view path) {
  return "Project(\"" + std::string(type) + "\") = \"" + std::string(name) + "\", \"" + std::string(path) +
         "\", \"{0D3F6E3A-0000-0000-0000-000000000001}\"\nEndProject\n";
}

// A minimal SDK project whose ItemGroup holds `items` verbatim; the default is an empty group, for
// a project with no references.
std::string csproj(std::string_view items = "") {
  return "<Project Sdk=\"Microsoft.NET.Sdk\">\n  <ItemGroup>\n" + std::string(items) + "  </ItemGroup>\n</Project>\n";
}

// Every reference, external or declared, must name the same string as item and package and carry
// no module path, so only the package names are returned.
std::vector<std::string> dependency_names(const BuildingBlock& block) {
  std::vector<std::string> out;
  for (const core::DependencyReference& reference : block.dependencies) {
    EXPECT_EQ(reference.item, reference.package);
    EXPECT_EQ(reference.module_path, std::nullopt);
    out.push_back(reference.package);
  }
  return out;
}

// The header and BOM lines never start with Project, and the indented line fails the line-start
// anchor. The folder and .fsproj entries fail the .csproj ending, leaving two paths with their
// backslashes turned to slashes.
TEST(CSharpSolution, ProjectLinesGiveSlashedCsprojPathsOnly) {
  const std::string solution = "\xEF\xBB\xBF\nMicrosoft Visual Studio Solution File, Format Version 12.00\n" +
                               project_line(kCsProjectType, "Shop.Api", "src\\Shop.Api\\Shop.Api.csproj") +
                               project_line(kFolderType, "docs", "docs") +
                               project_line(kCsProjectType, "Tool", "tools\\Tool.fsproj") +
                               "  Project(\"{X}\") = \"Indented\", \"Indented.csproj\", \"{Y}\"\n" +
                               project_line(kCsProjectType, "Shop.Core", "src/Shop.Core/Shop.Core.csproj");
  EXPECT_THAT(parse_solution_projects(solution),
              ElementsAre("src/Shop.Api/Shop.Api.csproj", "src/Shop.Core/Shop.Core.csproj"));

  // Type before Path fails the pattern, which wants Path right after <Project; spaces around "="
  // are allowed, and .vbproj fails the ending.
  const std::string slnx = R"(<Solution>
  <Folder Name="/src/">
    <Project Path="src\Shop.Api\Shop.Api.csproj" />
    <Project Type="Classic" Path="src/Old/Old.csproj" />
    <Project Path="src/Lib/Lib.vbproj" />
    <Project Path = "src/Shop.Core/Shop.Core.csproj" />
  </Folder>
</Solution>)";
  EXPECT_THAT(parse_slnx_projects(slnx), ElementsAre("src/Shop.Api/Shop.Api.csproj", "src/Shop.Core/Shop.Core.csproj"));
}

// Z.sln wins over both .slnx files because any .sln comes first. App.SLN never counts, since
// extensions compare case-sensitively.
TEST(CSharpSolution, SlnComesBeforeSlnxAndNamesInByteOrder) {
  testkit::TempDir dir;
  dir.make_tree({"b.slnx", "a.slnx", "Z.sln", "App.SLN", "notes.txt"});
  EXPECT_EQ(find_solution_file(dir.path()), dir.path() / "Z.sln");
  stdfs::remove(dir.path() / "Z.sln");
  // With no .sln left, "a.slnx" sorts before "b.slnx".
  EXPECT_EQ(find_solution_file(dir.path()), dir.path() / "a.slnx");
  testkit::TempDir none;
  none.make_tree({"App.SLN", "sub/App.sln"});
  // sub/App.sln is not directly in the root and App.SLN has the wrong case, so nothing is chosen.
  EXPECT_EQ(find_solution_file(none.path()), std::nullopt);
}

// Gone has no file and is skipped without a word. "src/./Shop.Core" normalises to the same key as
// the first entry, so it is dropped as a duplicate.
TEST(CSharpSolution, ProjectsComeInSolutionOrderWithSlashedPathsEachOnce) {
  testkit::TempDir dir;
  dir.write("Shop.sln", project_line(kCsProjectType, "Shop.Core", "src\\Shop.Core\\Shop.Core.csproj") +
                            project_line(kCsProjectType, "Shop.Api", "src\\Shop.Api\\Shop.Api.csproj") +
                            project_line(kCsProjectType, "Gone", "src\\Gone\\Gone.csproj") +
                            project_line(kCsProjectType, "Again", "src/./Shop.Core/Shop.Core.csproj") +
                            project_line(kCsProjectType, "Root", "Root.csproj"));
  dir.write("src/Shop.Core/Shop.Core.csproj", csproj());
  dir.write("src/Shop.Api/Shop.Api.csproj", csproj());
  dir.write("Root.csproj", csproj());
  // Not named by the solution, so not found, and told.
  dir.write("src/Other/Other.csproj", csproj());

  support::log::Capture log;
  auto found = read_csharp_workspace(dir.path());
  ASSERT_TRUE(found.ok()) << found.error().message;
  EXPECT_THAT(names_of(*found), ElementsAre("Shop.Core", "Shop.Api", "Root"));
  // Root.csproj sits in the root itself, so its relative directory is the empty string.
  EXPECT_THAT(paths_of(*found), ElementsAre("src/Shop.Core", "src/Shop.Api", ""));
  for (const BuildingBlock& project : *found) {
    EXPECT_EQ(project.kind, core::BuildingBlockKind::Module);
    EXPECT_EQ(project.language, core::Language::CSharp);
    EXPECT_EQ(project.loc, std::nullopt);
  }
  // Only the unlisted-projects line is logged; the missing Gone entry adds nothing.
  EXPECT_THAT(log.lines(), ElementsAre(" WARN 1 C# projects are in no solution read by the scan: src/Other/Other.csproj"));
}

// Every project file below the root that the solution does not name, at any
// depth, except where the scan does not look.
TEST(CSharpSolution, ProjectsNoSolutionNamesAreTold) {
  // Four projects are unnamed: node_modules is a default exclusion and legacy an ignore path,
  // while depth six is still walked. Sorted, only the first three are shown, then "…".
  testkit::TempDir dir;
  dir.write("App.sln", project_line(kCsProjectType, "App", "App\\App.csproj"));
  for (const char* project : {"App/App.csproj", "tests/d/Z.csproj", "tests/b/B.csproj", "a/b/c/d/e/f/Deep.csproj",
                              "samples/S.csproj", "node_modules/x/X.csproj", "legacy/L.csproj"}) {
    dir.write(project, csproj());
  }
  ScanConfig config;
  config.ignore_paths = std::vector<std::string>{"legacy"};
  support::log::Capture log;
  ASSERT_TRUE(read_csharp_workspace(dir.path(), config).ok());
  EXPECT_THAT(log.lines(), ElementsAre(" WARN 4 C# projects are in no solution read by the scan: "
                                       "a/b/c/d/e/f/Deep.csproj, samples/S.csproj, tests/b/B.csproj, …"));

  // Without a solution every project found is read, and nothing is told.
  stdfs::remove(dir.path() / "App.sln");
  support::log::Capture quiet;
  ASSERT_TRUE(read_csharp_workspace(dir.path(), config).ok());
  EXPECT_THAT(quiet.lines(), IsEmpty());
}

// Only when the solution gives no project at all does the walk take over.
TEST(CSharpSolution, SolutionOfMissingProjectsFallsBackToTheWalk) {
  testkit::TempDir dir;
  dir.write("App.sln", project_line(kCsProjectType, "Gone", "Gone\\Gone.csproj"));
  dir.write("lib/Lib.csproj", csproj());
  auto found = read_csharp_workspace(dir.path());
  ASSERT_TRUE(found.ok()) << found.error().message;
  EXPECT_THAT(names_of(*found), ElementsAre("Lib"));
  EXPECT_THAT(paths_of(*found), ElementsAre("lib"));

  // A chosen solution that is a dangling link is reported, and walked past
  // (the readable one after it is not read).
  testkit::TempDir dangling;
  // A.sln sorts before B.sln, so the dangling link is chosen and stat fails. It is reported as
  // unreadable and the walk runs instead of B.sln being chosen.
  stdfs::create_symlink(dangling.path() / "gone.sln", dangling.path() / "A.sln");
  dangling.write("B.sln", project_line(kCsProjectType, "Other", "Other\\Other.csproj"));
  dangling.write("Other/Other.csproj", csproj());
  dangling.write("lib/Lib.csproj", csproj());
  support::log::Capture log;
  auto walked = read_csharp_workspace(dangling.path());
  ASSERT_TRUE(walked.ok()) << walked.error().message;
  // Other comes from the walk; B.sln, read after it, names the same key, so Other is not added
  // twice.
  EXPECT_THAT(names_of(*walked), ElementsAre("Other", "Lib"));
  EXPECT_THAT(log.lines(), ElementsAre(" WARN Skipping " + (dangling.path() / "A.sln").string() +
                                       ": No such file or directory (os error 2)"));

  testkit::TempDir unreadable;
  // A directory with a .sln name is chosen and exists, so reading it fails. That error is returned
  // as is, with no walk.
  unreadable.mkdir("App.sln");
  auto failed = read_csharp_workspace(unreadable.path());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "Is a directory (os error 21)");
}

TEST(CSharpSolution, ProjectOutsideTheRootIsSkippedWithAWarning) {
  testkit::TempDir parent;
  parent.write("Other/X.csproj", csproj());
  // The first entry resolves through ".." to a path above ws and is kept as joined. The second
  // lies below the root but leads out through the ws/Leak directory link.
  parent.write("ws/App.sln", project_line(kCsProjectType, "X", "..\\Other\\X.csproj") +
                                 project_line(kCsProjectType, "Leak", "Leak\\Leak.csproj") +
                                 project_line(kCsProjectType, "App", "App\\App.csproj"));
  parent.write("ws/App/App.csproj", csproj());
  stdfs::create_directory_symlink(parent.path() / "Other", parent.path() / "ws/Leak");
  stdfs::create_symlink(parent.path() / "Other/X.csproj", parent.path() / "Other/Leak.csproj");

  support::log::Capture log;
  auto found = read_csharp_workspace(parent.path() / "ws");
  ASSERT_TRUE(found.ok()) << found.error().message;
  EXPECT_THAT(names_of(*found), ElementsAre("App"));
  // Both are warned with the entry as written. No unlisted-projects line follows, as App is named
  // and the walk does not enter the link.
  EXPECT_THAT(log.lines(), ElementsAre(" WARN Skipping ..\\Other\\X.csproj outside the workspace root",
                                       " WARN Skipping Leak\\Leak.csproj outside the workspace root"));
}

TEST(CSharpProjectWalk, FindsProjectsAtAnyDepthOutsideExcludedDirectories) {
  testkit::TempDir dir;
  dir.write("a/b/c/d/Deep5.csproj", csproj());
  dir.write("a/b/c/d/e/Deep6.csproj", csproj());
  dir.write("bin/InBin.csproj", csproj());
  dir.write("obj/InObj.csproj", csproj());
  dir.write("build/InBuild.csproj", csproj());
  dir.write("node_modules/pkg/InModules.csproj", csproj());
  dir.write(".hidden/Hidden.csproj", csproj());
  dir.write("App.csproj", csproj());
  dir.write("src/Broken.csproj", "\xFF<Project/>");
  dir.write("src/Lib.fsproj", csproj());

  support::log::Capture log;
  auto found = read_csharp_workspace(dir.path());
  ASSERT_TRUE(found.ok()) << found.error().message;
  // Byte order puts "App.csproj" before the "a" directory because uppercase sorts first.
  EXPECT_THAT(names_of(*found), ElementsAre("App", "Deep5", "Deep6", "InBin"));
  EXPECT_THAT(paths_of(*found), ElementsAre("", "a/b/c/d", "a/b/c/d/e", "bin"));
  EXPECT_THAT(log.lines(), IsEmpty());
}

// Secret.csproj is a link out of the root and is passed over before reading. Alias.csproj links
// inside the root, so it is read and named after the link's own stem.
TEST(CSharpProjectWalk, ProjectFileLinksLeadingOutsideAreNotRead) {
  testkit::TempDir outside;
  outside.write("Secret.csproj", csproj("    <PackageReference Include=\"Secret\" />\n"));
  testkit::TempDir dir;
  dir.write("App/App.csproj", csproj());
  stdfs::create_symlink(outside.path() / "Secret.csproj", dir.path() / "Secret.csproj");
  stdfs::create_symlink(dir.path() / "App/App.csproj", dir.path() / "Alias.csproj");
  auto found = read_csharp_workspace(dir.path());
  ASSERT_TRUE(found.ok()) << found.error().message;
  EXPECT_THAT(names_of(*found), ElementsAre("Alias", "App"));
}

// The only project sits in the excluded obj directory and there is no solution, so the walk finds
// nothing and that is the error.
TEST(CSharpProjectWalk, NothingFoundIsAnError) {
  testkit::TempDir dir;
  dir.write("src/Program.cs", "class P {}\n");
  dir.write("obj/Generated.csproj", csproj());
  auto found = read_csharp_workspace(dir.path());
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().message, "No .sln or .csproj found at " + dir.path().native());
}

TEST(CSharpProject, ReferencesComeProjectsFirstEachNameOnce) {
  testkit::TempDir dir;
  const stdfs::path file = dir.write("src/Shop.Api/Shop.Api.csproj", csproj(R"(
    <PackageReference Include="Serilog" Version="3.0.0" />
    <ProjectReference Include="..\Shop.Core\Shop.Core.csproj" />
    <PackageReference Include="  Newtonsoft.Json  " Version="13.0.1" />
    <PackageReference Include="Shop.Core" Version="1.0.0" />
    <PackageReference Include="Serilog" Version="3.0.1" />
    <PackageReference Version="2.0.0" Include="VersionFirst" />
    <PackageReference Update="Updated" />
    <PackageReference Include="   " />
    <ProjectReference Include="../Shop.Data/Shop.Data.csproj" />
    <ProjectReference Include="..\Shop.Core\Shop.Core.csproj" />
)"));
  auto project = read_csproj_project(file, dir.path());
  ASSERT_TRUE(project.ok()) << project.error().message;
  EXPECT_EQ(project->name, "Shop.Api");
  EXPECT_EQ(project->path, "src/Shop.Api");
  // Project references come first, each stem once. The Shop.Core package is then dropped as
  // already taken, and so is the second Serilog. VersionFirst and Updated are not matched because
  // Include is not their first attribute. The blank Include trims to empty and is skipped, while
  // Newtonsoft.Json is kept trimmed.
  EXPECT_THAT(dependency_names(*project), ElementsAre("Shop.Core", "Shop.Data", "Serilog", "Newtonsoft.Json"));
  // A project reference carries its place: the first element naming it.
  std::vector<std::string> places;
  for (const core::DependencyReference& reference : project->dependencies) {
    if (!reference.declaration) continue;
    places.push_back(reference.declaration->place.file + ":" + std::to_string(reference.declaration->place.line));
  }
  EXPECT_THAT(places, ElementsAre("src/Shop.Api/Shop.Api.csproj:5", "src/Shop.Api/Shop.Api.csproj:12"));

  // A missing file fails with the system message alone, not with a fallback block.
  auto missing = read_csproj_project(dir.path() / "Nope.csproj", dir.path());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quillbarrow::scanner::csharp::package_finder
