#include "scanner/csharp/msbuild.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/paths.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner::csharp::msbuild {
namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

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
  EXPECT_EQ(normal_path("/w//a/../b/", "/elsewhere"), "/w/b");
  // A workspace given by a relative path stays relative.
  EXPECT_EQ(normal_path("..\\Shared\\X.cs", "ws/src/App"), "ws/src/Shared/X.cs");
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
  dir.write("src/Directory.Build.props",
            "<Project><Import Project=\"$([MSBuild]::GetPathOfFileAbove('Directory.Build.props', "
            "'$(MSBuildThisFileDirectory)../'))\" /></Project>");
  dir.write("src/Directory.Build.targets",
            "<Project><PropertyGroup>\n"
            "<GenApi Condition=\"'$(IsPackable)' == 'true'\">$(MSBuildProjectDirectory)/api/$(AssemblyName).cs</GenApi>\n"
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
  const stdfs::path project = dir.write("src/App/App.csproj", project_text);
  ImportCache imports;
  const ProjectItems items = read_project_items(project, project_text, dir.path(), *support::TreeListing::none(),
                                                imports);
  EXPECT_TRUE(items.default_items);
  ASSERT_EQ(items.compile.size(), 3u);
  EXPECT_THAT(items.compile[0].paths, ElementsAre(root + "/src/Shared/Model/Known.cs"));
  EXPECT_THAT(items.compile[1].paths, ElementsAre(root + "/tests/Shared/Helpers.cs", root + "/src/Common/**/*.cs"));
  EXPECT_THAT(items.compile[1].excludes, ElementsAre(root + "/src/Common/Skip/**"));
  EXPECT_FALSE(items.compile[1].remove);
  EXPECT_TRUE(items.compile[2].remove);
  EXPECT_THAT(items.compile[2].paths, ElementsAre(root + "/src/App/api/App.cs"));

  // Without default items, only what the items name.
  const std::string listed = "<Project><PropertyGroup><EnableDefaultCompileItems>false</EnableDefaultCompileItems>"
                             "</PropertyGroup><ItemGroup><Compile Include=\"A.cs\" /></ItemGroup></Project>";
  const stdfs::path legacy = dir.write("legacy/Legacy.csproj", listed);
  const ProjectItems only = read_project_items(legacy, listed, dir.path(), *support::TreeListing::none(), imports);
  EXPECT_FALSE(only.default_items);
  ASSERT_EQ(only.compile.size(), 1u);
  EXPECT_THAT(only.compile[0].paths, ElementsAre(root + "/legacy/A.cs"));
  EXPECT_THAT(items.unevaluated, ElementsAre("$(RepoRoot)src\\Shared\\Unknown.cs", "@(Other)"));
}

// Properties come through every import the project evaluates, in text
// order; a file is imported once, so loops and repeated imports end.
TEST(MsBuildItems, PropertiesThroughImports) {
  testkit::TempDir dir;
  const std::string root = dir.path().native();
  dir.write("Directory.Build.props", "<Project><PropertyGroup><Root>$(MSBuildThisFileDirectory)</Root>"
                                     "</PropertyGroup></Project>");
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
  dir.write("test/T/T.csproj", "");
  const std::string project_text =
      "<Project><PropertyGroup><DefineConstants>$(DefineConstants);A;B</DefineConstants></PropertyGroup>"
      "<PropertyGroup Condition=\"'$(Configuration)' == 'Debug'\"><DefineConstants>DEBUG</DefineConstants>"
      "</PropertyGroup><ItemGroup><Compile Include=\"$(Shared)*.cs\" /></ItemGroup></Project>";
  ImportCache imports;
  const ProjectItems items = read_project_items(dir.path() / "test/T/T.csproj", project_text, dir.path(),
                                                *support::TreeListing::none(), imports);
  ASSERT_EQ(items.compile.size(), 1u);
  EXPECT_THAT(items.compile[0].paths, ElementsAre(root + "/shared/*.cs"));
  EXPECT_THAT(items.unevaluated, IsEmpty());
  EXPECT_EQ(items.define_constants, (conditional::Symbols{"A", "B"}));
}

TEST(MsBuildItems, CompiledFilesAddAndRemoveInOrder) {
  testkit::TempDir dir;
  dir.make_tree({"src/App/A.cs", "src/App/api/App.cs", "src/Common/C.cs", "src/Common/Deep/D.cs",
                 "src/Common/Skip/S.cs", "src/Common/obj/O.cs", "src/Common/Gen.g.cs", "src/Common/notes.txt",
                 "src/Shared/Model/Known.cs"});
  const std::string root = dir.path().native();
  ProjectItems items;
  items.compile = {
      CompileItem{false, {root + "/src/Shared/Model/Known.cs", root + "/src/Shared/Missing.cs"}, {}},
      CompileItem{false, {root + "/src/Common/**/*.cs"}, {root + "/src/Common/Skip/**"}},
      CompileItem{true, {root + "/src/App/api/*.cs"}, {}},
      CompileItem{false, {root + "/src/App/A.cs"}, {}},
  };
  const std::vector<stdfs::path> defaults = {dir.path() / "src/App/A.cs", dir.path() / "src/App/api/App.cs"};
  std::vector<std::string> files;
  for (const stdfs::path& file : compiled_files(defaults, items, ScanConfig{}, RootBoundary(dir.path()))) {
    files.emplace_back(support::paths::relative_to(file.native(), root).value_or("?"));
  }
  EXPECT_THAT(files, ElementsAre("src/App/A.cs", "src/Shared/Model/Known.cs", "src/Common/C.cs",
                                 "src/Common/Deep/D.cs"));

  items.default_items = false;
  items.compile.resize(1);
  EXPECT_THAT(compiled_files(defaults, items, ScanConfig{}, RootBoundary(dir.path())),
              ElementsAre(dir.path() / "src/Shared/Model/Known.cs"));
  EXPECT_THAT(compiled_files({}, ProjectItems{}, ScanConfig{}, RootBoundary(dir.path())), IsEmpty());
}

}  // namespace
}  // namespace quillbarrow::scanner::csharp::msbuild
