#include "scanner/driver.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillbarrow::scanner {
namespace {

using core::BuildingBlock;
using core::BuildingBlockKind;
using core::DependencyReference;
using core::Language;
using ::testing::ElementsAre;

struct Directory {
  std::string text;
};

// Discovery finds app, lib (in build/, a default-excluded directory) and
// tool, each depending on the other two and on serde; the module scan
// records what it was handed and gives each block a file below the root.
LanguageScan<Directory> fake_language(std::vector<std::string>& handed) {
  LanguageScan<Directory> language;
  language.discover = [](const std::filesystem::path&, const ScanConfig&) {
    std::vector<Found<Directory>> found;
    for (const auto& [name, path] : {std::pair{"app", "app"}, {"lib", "build/lib"}, {"tool", "tool"}}) {
      BuildingBlock block = BuildingBlock::with_path(name, path, BuildingBlockKind::Package, Language::Java);
      for (const char* other : {"app", "lib", "tool", "serde"}) {
        if (other != std::string(name)) block.dependencies.push_back(DependencyReference::external(other, other));
      }
      found.push_back(Found<Directory>{std::move(block), Directory{std::string("/w/") + path}});
    }
    return support::Result<std::vector<Found<Directory>>>(std::move(found));
  };
  language.scan_modules = [&handed](std::vector<Found<Directory>> found, const std::filesystem::path&,
                                    const ScanConfig&) -> ScanResult {
    std::vector<BuildingBlock> blocks;
    for (Found<Directory>& one : found) {
      std::string seen = one.block.name + " <- " + one.facts.text + ":";
      for (const DependencyReference& reference : one.block.dependencies) seen += " " + reference.package;
      handed.push_back(seen);
      BuildingBlock file = BuildingBlock::with_path("f", one.facts.text + "/f.x", BuildingBlockKind::File, Language::Java);
      file.dependencies.push_back(DependencyReference::with_location(DependencyReference::external("x", "x"),
                                                                     core::SourceLocation{one.facts.text + "/f.x", 1, "s"}));
      one.block.path = one.facts.text;
      one.block.children.push_back(std::move(file));
      blocks.push_back(std::move(one.block));
    }
    return blocks;
  };
  return language;
}

TEST(RunLanguageScan, StepsRunInOrderAsTheRecordAsks) {
  ScanConfig config;
  config.package_filter = std::vector<std::string>{"app", "lib"};

  // No differences asked for: the filter alone, paths as the module scan gave them.
  std::vector<std::string> handed;
  LanguageScan<Directory> language = fake_language(handed);
  ScanResult plain = run_language_scan(language, "/w", config);
  ASSERT_TRUE(plain.ok());
  EXPECT_THAT(handed, ElementsAre("app <- /w/app: lib tool serde", "lib <- /w/build/lib: app tool serde"));
  EXPECT_EQ((*plain)[0].children[0].path, "/w/app/f.x");

  // Package exclusion before the filter, then dependencies on the packages
  // that remain only, and paths relative to the root at the end.
  handed.clear();
  language.exclude_ignored_packages = true;
  language.workspace_dependencies_only = true;
  language.relative_to_root = true;
  ScanResult all = run_language_scan(language, "/w", config);
  ASSERT_TRUE(all.ok());
  EXPECT_THAT(handed, ElementsAre("app <- /w/app:"));
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].path, "app");
  EXPECT_EQ((*all)[0].children[0].path, "app/f.x");
  EXPECT_EQ((*all)[0].children[0].dependencies[0].location->file, "app/f.x");

  // External dependencies wanted: the manifest's stay.
  handed.clear();
  config.include_external = true;
  config.package_filter.reset();
  ASSERT_TRUE(run_language_scan(language, "/w", config).ok());
  EXPECT_THAT(handed, ElementsAre("app <- /w/app: lib tool serde", "tool <- /w/tool: app lib serde"));
}

TEST(RunLanguageScan, DiscoveryErrorEndsTheScan) {
  std::vector<std::string> handed;
  LanguageScan<Directory> language = fake_language(handed);
  language.discover = [](const std::filesystem::path&, const ScanConfig&) {
    return support::Result<std::vector<Found<Directory>>>(support::Error{"no manifest"});
  };
  ScanResult result = run_language_scan(language, "/w", ScanConfig{});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "no manifest");
  EXPECT_TRUE(handed.empty());
}

}  // namespace
}  // namespace quillbarrow::scanner
