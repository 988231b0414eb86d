/*
 * Tests the MSBuild reading end to end: glob matching and path normalising, properties and imports
 * evaluated into Compile items, the ordered add and remove of compiled files, conditions weighed
 * per build, the SDK's framework symbols, project references and broken XML. Most tests write a
 * project, and the Directory.Build files around it, under a temporary directory and read it
 * through `evaluate`. Expected paths are built from that temporary root, so they come out
 * absolute.
 */
#include "scanner/csharp/msbuild.h"

#include <string>

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/paths.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::csharp::msbuild {
namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The builds of the project file written at `relative` below the directory.
ProjectEvaluation evaluate(testkit::TempDir& dir, std::string_view relative, const std::string& text) {
  // The text goes to the reader as well as to disk: the reader takes the project's text as an
  // argument, and the file on disk only gives the project its place for relative paths and Exists.
  const stdfs::path project = dir.write(std::string(relative), text);
  // Each call gets a fresh cache, so two evaluations in one test share no parsed imports.
  ImportCache imports;
  // The temporary directory is the root, which bounds the upward search for Directory.Build files.
  return read_project_items(project, text, dir.path(), *support::TreeListing::none(), imports);
}

TEST(MsBuildPaths, WildcardsMatchAsMsBuildGlobs) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  const Case cases[] = {
      {"/w/a/B.cs", "/w/a/B.cs", true},
      {"/w/a/*.cs", "/w/a/B.cs", true},
      {"/w/a/*.cs", "/w/a/x/B.cs", false},
      {"/w/a/**/*.cs", "/w/a/B.cs", true},
      {"/w/a/**/*.cs", "/w/a/x/y/B.cs", true},
      {"/w/a/**", "/w/a/x/B.cs", true},
      {"/w/**/api/*.cs", "/w/p/q/api/P.cs", true},
      {"/w/a/?.cs", "/w/a/B.cs", true},
      {"/w/a/?.cs", "/w/a/BC.cs", false},
      {"/w/a/B*Test*.cs", "/w/a/BigTestX.cs", true},
      {"/w/a/b.cs", "/w/a/B.cs", false},
  };
  for (const Case& c : cases) EXPECT_EQ(matches(c.pattern, c.path), c.matches) << c.pattern << " " << c.path;

  EXPECT_EQ(normal_path("..\\Shared\\.\\X.cs", "/w/src/App"), "/w/src/Shared/X.cs");
  // An absolute path ignores the base; the doubled slash collapses and the trailing slash is
  // dropped.
  EXPECT_EQ(normal_path("/w//a/../b/", "/elsewhere"), "/w/b");
  // A workspace given by a relative path stays relative.
  EXPECT_EQ(normal_path("..\\Shared\\X.cs", "ws/src/App"), "ws/src/Shared/X.cs");
  // ws/a goes up to ws and then to an empty path, so the third ".." has nothing left to cancel and
  // is kept.
  EXPECT_EQ(normal_path("../../../X.cs", "ws/a"), "../X.cs");
}

// Properties set to literals, in the project or the Directory.Build files
// above it, with $(MSBuildThisFileDirectory) and the path functions put in;
// items naming anything else, and items inside targets or comments, are
// left alone.
TEST(MsBuildItems, PropertiesOfTheProjectAndItsDirectoryBuildFiles) {
  testkit::TempDir dir;
  const std::string root = dir.path().native();
  dir.write("Directory.Build.props",
            "<Project>\n<PropertyGroup>\n"
            "  <SharedDir>$(MSBuildThisFileDirectory)/src/Shared/</SharedDir>\n"
            "  <TestsDir>$([MSBuild]::NormalizeDirectory($(MSBuildThisFileDirectory), 'tests', 'Shared'))</TestsDir>\n"
            "  <Copyright>$(SdkSetsThis)</Copyright>\n"
            "</PropertyGroup>\n</Project>\n");
  // For src/App/App.csproj the nearest file is this one, so the root's props, with SharedDir and
  // TestsDir, are reached only through this import.
  dir.write("src/Directory.Build.props",
            "<Project><Import Project=\"$([MSBuild]::GetPathOfFileAbove('Directory.Build.props', "
            "'$(MSBuildThisFileDirectory)../'))\" /></Project>");
  // IsPackable is set nowhere, so the condition holds, and this Remove lands after the project's
  // own items.
  dir.write("src/Directory.Build.targets",
            "<Project><PropertyGroup>\n"
            "<GenApi Condition=\"'$(IsPackable)' != 'false'\">$(MSBuildProjectDirectory)/api/$(AssemblyName).cs</GenApi>\n"
            "</PropertyGroup>\n<ItemGroup><Compile Remove=\"$(GenApi)\" /></ItemGroup></Project>");
  const std::string project_text =
      "<Project Sdk=\"Microsoft.NET.Sdk\">\n"
      "  <PropertyGroup><Local>..\\Common</Local><Local Condition=\"'$(Local)' == ''\">nope</Local></PropertyGroup>\n"
      "  <ItemGroup>\n"
      "    <Compile Include=\"$(SharedDir)Model\\Known.cs\" Link=\"Model\\Known.cs\" />\n"
      "    <Compile Link=\"x.cs\" Include=\"$(TestsDir)Helpers.cs;$(Local)\\**\\*.cs\" Exclude=\"$(Local)\\Skip\\**\" />\n"
      "    <Compile Include=\"$(RepoRoot)src\\Shared\\Unknown.cs\" />\n"
      "    <Compile Include=\"@(Other)\" />\n"
      "    <Compile Update=\"Resources.Designer.cs\" />\n"
      "    <!-- <Compile Include=\"Commented.cs\" /> -->\n"
      "  </ItemGroup>\n"
      "  <Target Name=\"Gen\"><ItemGroup><Compile Include=\"Generated.cs\" /></ItemGroup></Target>\n"
      "</Project>\n";
  // SharedDir ends in "//src/Shared/" and is normalised. Local stays ..\Common because the second
  // Local's condition is false once the first is set.
  const ProjectEvaluation evaluated = evaluate(dir, "src/App/App.csproj", project_text);
  ASSERT_FALSE(evaluated.builds.empty());
  const ProjectItems& items = evaluated.builds[0];
  EXPECT_TRUE(items.default_items);
  // Three items: the two Includes the reading can evaluate, and the Remove from
  // Directory.Build.targets. The RepoRoot and @(Other) items, the Update, the commented one and
  // the one inside the target give nothing.
  ASSERT_EQ(items.compile.size(), 3u);
  EXPECT_THAT(items.compile[0].paths, ElementsAre(root + "/src/Shared/Model/Known.cs"));
  // The Include splits on ";". $(Local)\**\*.cs is resolved against the project's folder src/App,
  // which gives src/Common.
  EXPECT_THAT(items.compile[1].paths, ElementsAre(root + "/tests/Shared/Helpers.cs", root + "/src/Common/**/*.cs"));
  EXPECT_THAT(items.compile[1].excludes, ElementsAre(root + "/src/Common/Skip/**"));
  EXPECT_FALSE(items.compile[1].remove);
  EXPECT_TRUE(items.compile[2].remove);
  // $(AssemblyName) evaluates to App, the project file's name, and $(MSBuildProjectDirectory) to
  // src/App.
  EXPECT_THAT(items.compile[2].paths, ElementsAre(root + "/src/App/api/App.cs"));

  // Without default items, only what the items name.
  const std::string listed = "<Project><PropertyGroup><EnableDefaultCompileItems>false</EnableDefaultCompileItems>"
                             "</PropertyGroup><ItemGroup><Compile Include=\"A.cs\" /></ItemGroup></Project>";
  // A.cs resolves against legacy/, the folder of this project.
  const ProjectItems only = evaluate(dir, "legacy/Legacy.csproj", listed).builds.at(0);
  EXPECT_FALSE(only.default_items);
  ASSERT_EQ(only.compile.size(), 1u);
  EXPECT_THAT(only.compile[0].paths, ElementsAre(root + "/legacy/A.cs"));
  // These come from the first evaluation: RepoRoot is set nowhere, and @(Other) is an item
  // reference.
  EXPECT_THAT(evaluated.unevaluated, ElementsAre("$(RepoRoot)src\\Shared\\Unknown.cs", "@(Other)"));
}

// Properties come through every import the project evaluates, in text
// order; a file is imported once, so loops and repeated imports end.
TEST(MsBuildItems, PropertiesThroughImports) {
  testkit::TempDir dir;
  const std::string root = dir.path().native();
  dir.write("Directory.Build.props", "<Project><PropertyGroup><Root>$(MSBuildThisFileDirectory)</Root>"
                                     "</PropertyGroup></Project>");
  // The two self-imports and the import back into test/Directory.Build.props (already being read)
  // must each be skipped, or the evaluation would not end.
  dir.write("eng/Paths.props", "<Project><Import Project=\"Paths.props\" /><Import Project=\"$(MSBuildThisFileFullPath)\" />"
                               "<PropertyGroup><Shared>$(Root)shared/</Shared></PropertyGroup>"
                               "<Import Project=\"../test/Directory.Build.props\" /></Project>");
  dir.write("test/Directory.Build.props",
            "<Project>\n<PropertyGroup><Parent>$([System.IO.Path]::Combine('..', '$(_DirectoryBuildPropsFile)'))"
            "</Parent></PropertyGroup>\n"
            "<Import Project=\"$(Parent)\" Condition=\"Exists('$(Parent)')\" />\n"
            "<Import Project=\"$([MSBuild]::GetDirectoryNameOfFileAbove($(MSBuildThisFileDirectory), Paths.props))"
            "/Paths.props\" />\n"
            "<Import Project=\"$(MSBuildThisFileDirectory)../eng/Paths.props\" />\n"
            "<Import Project=\"$(SdkPath)/Sdk.props\" />\n"
            "</Project>");
  // The file is left empty. The items expected below can only come from the text passed in.
  dir.write("test/T/T.csproj", "");
  const std::string project_text =
      "<Project><PropertyGroup><DefineConstants>$(DefineConstants);A;B</DefineConstants></PropertyGroup>"
      "<PropertyGroup Condition=\"'$(Configuration)' == 'Debug'\"><DefineConstants>DEBUG</DefineConstants>"
      "</PropertyGroup><ItemGroup><Compile Include=\"$(Shared)*.cs\" /></ItemGroup></Project>";
  ImportCache imports;
  // There is no Sdk attribute, so the SDK adds no DEBUG, RELEASE or TRACE, and DefineConstants
  // alone gives the symbols.
  const ProjectEvaluation evaluated = read_project_items(dir.path() / "test/T/T.csproj", project_text, dir.path(),
                                                         *support::TreeListing::none(), imports);
  // Debug and Release, which define different symbols.
  ASSERT_EQ(evaluated.builds.size(), 2u);
  const ProjectItems& items = evaluated.builds[0];
  ASSERT_EQ(items.compile.size(), 1u);
  EXPECT_THAT(items.compile[0].paths, ElementsAre(root + "/shared/*.cs"));
  EXPECT_THAT(evaluated.unevaluated, IsEmpty());
  // In Debug the second group replaces DefineConstants outright with DEBUG.
  EXPECT_EQ(items.define_constants, (conditional::Symbols{"DEBUG"}));
  // In Release, DefineConstants starts empty, so ";A;B" gives just A and B.
  EXPECT_EQ(evaluated.builds[1].define_constants, (conditional::Symbols{"A", "B"}));
}

TEST(MsBuildItems, CompiledFilesAddAndRemoveInOrder) {
  testkit::TempDir dir;
  // The tree mixes a missing file, an obj folder, an excluded folder, a generated source and a
  // non-C# file, so each rule of compiled_files is exercised.
  dir.make_tree({"src/App/A.cs", "src/App/api/App.cs", "src/Common/C.cs", "src/Common/Deep/D.cs",
                 "src/Common/Skip/S.cs", "src/Common/obj/O.cs", "src/Common/Gen.g.cs", "src/Common/notes.txt",
                 "src/Shared/Model/Known.cs"});
  const std::string root = dir.path().native();
  ProjectItems items;
  // Items in order: an Include whose second file does not exist, a globbed Include with an
  // Exclude, a Remove that hits a default file, and a re-Include of a file already present.
  items.compile = {
      CompileItem{false, {root + "/src/Shared/Model/Known.cs", root + "/src/Shared/Missing.cs"}, {}},
      CompileItem{false, {root + "/src/Common/**/*.cs"}, {root + "/src/Common/Skip/**"}},
      CompileItem{true, {root + "/src/App/api/*.cs"}, {}},
      CompileItem{false, {root + "/src/App/A.cs"}, {}},
  };
  const std::vector<stdfs::path> defaults = {dir.path() / "src/App/A.cs", dir.path() / "src/App/api/App.cs"};
  std::vector<std::string> files;
  for (const stdfs::path& file : compiled_files(defaults, items, ScanConfig{}, RootBoundary(dir.path()))) {
    // A file outside the root would show as "?".
    files.emplace_back(support::paths::relative_to(file.native(), root).value_or("?"));
  }
  EXPECT_THAT(files, ElementsAre("src/App/A.cs", "src/Shared/Model/Known.cs", "src/Common/C.cs",
                                 "src/Common/Deep/D.cs", "src/Common/Gen.g.cs"));

  items.default_items = false;
  items.compile.resize(1);
  // Without default items the defaults are ignored, and the missing file still gives nothing.
  EXPECT_THAT(compiled_files(defaults, items, ScanConfig{}, RootBoundary(dir.path())),
              ElementsAre(dir.path() / "src/Shared/Model/Known.cs"));
  // Empty defaults and no items give no files, even with default items on.
  EXPECT_THAT(compiled_files({}, ProjectItems{}, ScanConfig{}, RootBoundary(dir.path())), IsEmpty());
}

// Conditions as MSBuild weighs them, in each build: literal comparisons
// ignoring case, And, Or, !, Exists, HasTrailingSlash, properties of any
// case; one the reading cannot weigh holds and is named.
TEST(MsBuildItems, ConditionsEvaluatedPerBuild) {
  testkit::TempDir dir;
  dir.write("present.txt", "");
  struct Case {
    const char* condition;
    bool compiled;
  };
  // Each case guards its own ItemGroup adding c<i>.cs. A case counts as compiled when any of the
  // four builds includes it.
  const Case cases[] = {
      {"'$(UseExtra)' == 'true'", false},
      {"'$(Flag)' == 'TRUE'", true},
      {"'$(flag)' != 'true' Or '$(Configuration)' == 'Debug'", true},
      {"'$(Flag)' == 'true' and !('$(Other)' == '')", false},
      {"Exists('$(MSBuildThisFileDirectory)../present.txt')", true},
      {"!Exists('missing.txt')", true},
      {"HasTrailingSlash('$(Dir)')", true},
      {"'$(TargetFramework)' == 'net8.0'", true},
      {"'$(TargetFrameworkIdentifier)' == '.NETFramework'", true},
      {"$(TargetFramework.StartsWith('net4'))", true},
      {"'$(Version)' >= '2'", false},
      {"'$(Unknown.Substring(1))' == 'x'", true},
      {"$([MSBuild]::IsTargetFrameworkCompatible('$(NoFramework)', 'net8.0'))", false},
      {"$([MSBuild]::IsTargetFrameworkCompatible('$(TargetFramework)', 'netstandard2.0'))", true},
  };
  // The property is written FLAG, so "$(Flag)" and "$(flag)" finding it shows that property names
  // ignore case.
  std::string project_text =
      "<Project Sdk=\"Microsoft.NET.Sdk\"><PropertyGroup><TargetFrameworks>net472;net8.0</TargetFrameworks>"
      "<FLAG>true</FLAG><Dir>a/</Dir><Version>1.5</Version></PropertyGroup>\n";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    project_text += "<ItemGroup Condition=\"" + std::string(cases[i].condition) + "\"><Compile Include=\"c" +
                    std::to_string(i) + ".cs\" /></ItemGroup>\n";
  }
  project_text += "</Project>\n";
  const ProjectEvaluation evaluated = evaluate(dir, "App/App.csproj", project_text);
  // The builds are ordered framework first, then Debug before Release: index 0 is net472 Debug,
  // index 3 is net8.0 Release.
  ASSERT_EQ(evaluated.builds.size(), 4u);  // net472 and net8.0, Debug and Release
  std::set<std::string> compiled;
  for (const ProjectItems& build : evaluated.builds) {
    for (const CompileItem& item : build.compile) compiled.insert(stdfs::path(item.paths.at(0)).filename());
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(compiled.contains("c" + std::to_string(i) + ".cs"), cases[i].compiled) << cases[i].condition;
  }
  // Only the Substring case is unknown. IsTargetFrameworkCompatible with an empty framework is
  // weighed, as false, and not named.
  EXPECT_THAT(evaluated.unknown_conditions, ElementsAre("'$(Unknown.Substring(1))' == 'x'"));

  // The builds' symbols: the configuration's, TRACE and the framework's.
  EXPECT_TRUE(evaluated.builds[0].define_constants.contains("NET472"));
  EXPECT_TRUE(evaluated.builds[0].define_constants.contains("DEBUG"));
  EXPECT_TRUE(evaluated.builds[3].define_constants.contains("NET8_0_OR_GREATER"));
  EXPECT_TRUE(evaluated.builds[3].define_constants.contains("RELEASE"));
  EXPECT_TRUE(evaluated.builds[3].define_constants.contains("TRACE"));
}

TEST(MsBuildItems, TargetFrameworkSymbolsAsTheSdkDefinesThem) {
  // Checks that each symbol in `in` is present and each in `out` absent, naming the moniker and
  // symbol on failure.
  const auto has = [](std::string_view moniker, std::vector<std::string> in, std::vector<std::string> out) {
    const conditional::Symbols symbols = target_framework_symbols(moniker);
    for (const std::string& symbol : in) EXPECT_TRUE(symbols.contains(symbol)) << moniker << " " << symbol;
    for (const std::string& symbol : out) EXPECT_FALSE(symbols.contains(symbol)) << moniker << " " << symbol;
  };
  // net8.0 carries an OR_GREATER symbol for each earlier .NET and .NET Core version, down to
  // NETCOREAPP3_1, but nothing of .NET Framework or .NET Standard.
  has("net8.0", {"NET", "NET8_0", "NET8_0_OR_GREATER", "NET5_0_OR_GREATER", "NETCOREAPP", "NETCOREAPP3_1_OR_GREATER"},
      {"NET9_0_OR_GREATER", "NETFRAMEWORK", "NETSTANDARD"});
  has("net472", {"NETFRAMEWORK", "NET472", "NET472_OR_GREATER", "NET462_OR_GREATER", "NET20_OR_GREATER"},
      {"NET48_OR_GREATER", "NET", "NETCOREAPP"});
  has("netstandard2.0", {"NETSTANDARD", "NETSTANDARD2_0", "NETSTANDARD1_6_OR_GREATER"}, {"NETSTANDARD2_1_OR_GREATER"});
  // netcoreapp3.1 is below 5.0, so it gets neither NET nor NET5_0_OR_GREATER.
  has("netcoreapp3.1", {"NETCOREAPP", "NETCOREAPP3_1", "NETCOREAPP2_1_OR_GREATER"}, {"NET5_0_OR_GREATER", "NET"});
  // The platform suffix adds WINDOWS, and its version leaves NET6_0 as it is.
  has("net6.0-windows10.0.19041", {"NET6_0", "WINDOWS"}, {});
  // An unknown moniker, and an empty one, give no symbols.
  EXPECT_THAT(target_framework_symbols("uap10.0"), IsEmpty());
  EXPECT_THAT(target_framework_symbols(""), IsEmpty());
}

// Project references of every build, each element once with its line;
// one no build includes is not a reference.
TEST(MsBuildItems, ProjectReferencesOfAnyBuildWithTheirLines) {
  testkit::TempDir dir;
  const std::string project_text =
      "<Project Sdk=\"Microsoft.NET.Sdk\">\n"
      "  <ItemGroup>\n"
      "    <ProjectReference Include=\"..\\Core\\Core.csproj\" />\n"
      "    <ProjectReference Include=\"..\\Gen\\Gen.csproj\" ReferenceOutputAssembly=\"false\" />\n"
      "  </ItemGroup>\n"
      "  <ItemGroup Condition=\"'$(Configuration)' == 'Release'\">\n"
      "    <ProjectReference Include=\"../Release/Release.csproj\" />\n"
      "  </ItemGroup>\n"
      "  <ItemGroup Condition=\"'$(Configuration)' == 'Profile'\">\n"
      "    <ProjectReference Include=\"../Never/Never.csproj\" />\n"
      "  </ItemGroup>\n"
      "</Project>\n";
  // The Release reference is included only in the Release builds but still listed. The Profile
  // condition holds in no build, so Never.csproj is dropped.
  const ProjectEvaluation evaluated = evaluate(dir, "App/App.csproj", project_text);
  std::vector<std::string> described;
  for (const ProjectReferenceItem& reference : evaluated.project_references) {
    described.push_back(reference.include + ":" + std::to_string(reference.line) +
                        (reference.output_assembly ? "" : " (no assembly)"));
    EXPECT_EQ(reference.manifest, dir.path() / "App/App.csproj");
  }
  // Lines are 1-based lines of the file and backslashes are turned into slashes. Gen is the only
  // reference with ReferenceOutputAssembly false, in every build including it.
  EXPECT_THAT(described, ElementsAre("../Core/Core.csproj:3", "../Gen/Gen.csproj:4 (no assembly)",
                                     "../Release/Release.csproj:7"));
}

// XML that stops making sense is read up to there, and the place is told.
TEST(MsBuildItems, BrokenXmlIsReadUpToWhereItBreaks) {
  testkit::TempDir dir;
  const ProjectEvaluation evaluated =
      evaluate(dir, "App/App.csproj",
               "<Project>\n<ItemGroup><ProjectReference Include=\"../Lib/Lib.csproj\" /></ItemGroup>\n<PropertyGroup>\n");
  ASSERT_EQ(evaluated.broken.size(), 1u);
  // Only the end is checked, because the description also carries the file's path, which varies
  // with the temporary directory.
  EXPECT_THAT(evaluated.broken[0], ::testing::EndsWith(": Start-end tags mismatch at line 3"));
  // The reference before the break is still read.
  ASSERT_EQ(evaluated.project_references.size(), 1u);
  EXPECT_EQ(evaluated.project_references[0].include, "../Lib/Lib.csproj");
}

}  // namespace
}  // namespace quillbarrow::scanner::csharp::msbuild
