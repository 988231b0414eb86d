#include "scanner/kotlin/module_scanner.h"

#include <array>
#include <map>
#include <string>
#include <utility>

#include "scanner/block_names.h"
#include "scanner/kotlin/gradle_parser.h"
#include "scanner/line_count.h"
#include "scanner/path_rewrite.h"
#include "scanner/workspace_reads.h"
#include "support/fs.h"
#include "support/paths.h"
#include "support/text.h"

namespace quillbarrow::scanner::kotlin::module_scanner {
namespace {

namespace stdfs = std::filesystem;
namespace text = support::text;
using core::BuildingBlock;
using core::BuildingBlockKind;
using core::Language;

constexpr std::array<std::string_view, 4> kPlatformPrefixes = {"kotlin.", "java.", "javax.", "android."};
constexpr std::array<std::string_view, 3> kMainRoots = {"src/main/kotlin", "src/main/java", "src"};

// Each test group: the Directory block's name and the roots it gathers.
struct TestGroup {
  std::string_view name;
  std::array<std::string_view, 2> roots;
};
constexpr std::array<TestGroup, 2> kTestGroups = {{
    {"test", {"src/test/kotlin", "src/test/java"}},
    {"androidTest", {"src/androidTest/kotlin", "src/androidTest/java"}},
}};

bool is_module_directory(const stdfs::path& directory, const support::TreeListing& listing) {
  return listing.exists(directory / "build.gradle.kts") || listing.exists(directory / "build.gradle") ||
         listing.exists(directory / "pom.xml");
}

// Main files, then one group per test group. When the main root is all of
// "src", the test roots it holds are left to their groups.
support::Result<jvm::ModuleSources> collect_sources(const stdfs::path& directory, const ScanConfig& config,
                                                    const RootBoundary& boundary) {
  jvm::ModuleSources sources;
  std::vector<std::vector<stdfs::path>> test_roots;
  std::vector<stdfs::path> left_out;
  if (config.include_tests) {
    for (const TestGroup& group : kTestGroups) {
      std::vector<stdfs::path>& roots = test_roots.emplace_back();
      for (std::string_view candidate : group.roots) {
        const std::array<std::string_view, 1> one = {candidate};
        if (std::optional<stdfs::path> root = jvm::source_root(directory, one, boundary, *config.listing)) {
          left_out.push_back(*root);
          roots.push_back(std::move(*root));
        }
      }
    }
  }
  if (const std::optional<stdfs::path> main_root = jvm::source_root(directory, kMainRoots, boundary, *config.listing)) {
    auto files = collect_kotlin_files(*main_root, config, boundary, left_out);
    if (!files) return files.take_error();
    sources.main = std::move(*files);
  }
  for (const std::vector<stdfs::path>& roots : test_roots) {
    std::vector<stdfs::path>& gathered = sources.tests.emplace_back();
    for (const stdfs::path& root : roots) {
      auto files = collect_kotlin_files(root, config, boundary);
      if (!files) return files.take_error();
      gathered.insert(gathered.end(), files->begin(), files->end());
    }
  }
  return sources;
}

std::optional<jvm::SourceFile> parse_source(std::string_view source, const stdfs::path& file,
                                            std::chrono::milliseconds time_limit) {
  std::optional<jvm::Declarations> declarations = parse_file(source, support::paths::to_text(file), time_limit);
  if (!declarations) return std::nullopt;
  return jvm::SourceFile{"", "", std::move(*declarations), count_code_lines(source, kCommentRules)};
}

std::uint64_t total_loc(const std::vector<BuildingBlock>& blocks) {
  std::uint64_t total = 0;
  for (const BuildingBlock& block : blocks) total += block.loc.value_or(0);
  return total;
}

void assemble(BuildingBlock& module, const stdfs::path&, jvm::ParsedSources sources,
              const jvm::ImportContext& context) {
  build_package_hierarchy(std::move(sources.main.files), context, module.children);
  for (std::size_t i = 0; i < sources.tests.size() && i < kTestGroups.size(); ++i) {
    if (sources.tests[i].listed == 0) continue;
    const std::string name(kTestGroups[i].name);
    BuildingBlock directory = BuildingBlock::with_path(name, name, BuildingBlockKind::Directory, Language::Kotlin);
    build_package_hierarchy(std::move(sources.tests[i].files), context, directory.children);
    directory.loc = total_loc(directory.children);
    module.children.push_back(std::move(directory));
  }
  module.loc = total_loc(module.children);
  jvm::append_module_references(module);
  rewrite_paths(module.children, PathRewrite{module_path_under(module.path), {}});
}

const jvm::ModuleRules& kotlin_rules() {
  static const jvm::ModuleRules rules{&is_module_directory, &collect_sources, &parse_source, &assemble,
                                      &gradle_parser::module_dependencies};
  return rules;
}

}  // namespace

ScanResult scan_workspace_modules(std::vector<BuildingBlock> modules, const stdfs::path& root,
                                  const ScanConfig& config) {
  return jvm::scan_modules(std::move(modules), root, config, kotlin_rules());
}

ScanResult scan_found_modules(std::vector<jvm::FoundModule> modules, const stdfs::path& root,
                              const ScanConfig& config) {
  return jvm::scan_modules(std::move(modules), root, config, kotlin_rules());
}

support::Result<std::vector<stdfs::path>> collect_kotlin_files(const stdfs::path& directory, const ScanConfig& config,
                                                               const RootBoundary& boundary,
                                                               std::span<const stdfs::path> left_out) {
  return jvm::collect_source_files(directory, "kt", config, boundary, left_out);
}

std::vector<syntax::Match> find_declarations(const syntax::Tree& tree) {
  // "(package_header (qualified_identifier) @name)" and
  // "(import (qualified_identifier) @name)", found by a walk: compiling
  // them as a query on this grammar costs more than reading many files.
  static const std::array<jvm::DeclarationShape, 2> shapes = [] {
    const TSSymbol name = syntax::named_symbol(syntax::Grammar::Kotlin, "qualified_identifier");
    return std::array<jvm::DeclarationShape, 2>{{
        {syntax::named_symbol(syntax::Grammar::Kotlin, "package_header"), name},
        {syntax::named_symbol(syntax::Grammar::Kotlin, "import"), name},
    }};
  }();
  return jvm::find_declarations(tree, {"package_header", "import"}, shapes);
}

jvm::Declarations extract_declarations(const syntax::Tree& tree) {
  return jvm::take_declarations(find_declarations(tree), tree);
}

std::optional<jvm::Declarations> parse_file(std::string_view source, std::string_view shown,
                                            std::chrono::milliseconds time_limit, bool parse_whole) {
  const std::optional<syntax::Tree> tree =
      jvm::parse_declaring_head(syntax::Grammar::Kotlin, source, shown, time_limit, parse_whole);
  if (!tree) return std::nullopt;
  jvm::Declarations declarations = extract_declarations(*tree);
  if (!syntax::finished_in_time(*tree, shown)) return std::nullopt;
  return declarations;
}

void build_package_hierarchy(std::vector<jvm::SourceFile> files, const jvm::ImportContext& context,
                             std::vector<BuildingBlock>& blocks) {
  std::map<std::string, std::vector<jvm::SourceFile>, std::less<>> files_by_package;
  for (jvm::SourceFile& file : files) files_by_package[file.declarations.package].push_back(std::move(file));
  jvm::PackageChains chains(blocks, Language::Kotlin, [](const BuildingBlock*, std::string_view dotted) {
    return text::replace_all(dotted, ".", "::");
  });
  for (auto& [package, group] : files_by_package) {
    BuildingBlock& parent = chains.chain(package);
    const std::string slashed = text::replace_all(package, ".", "/");
    for (jvm::SourceFile& file : group) {
      BuildingBlock block =
          BuildingBlock::with_path(file.name, slashed + "/" + file.name, BuildingBlockKind::File, Language::Kotlin);
      block.loc = file.loc;
      block.source_file = std::move(file.file);
      block.dependencies = convert_imports_to_dependencies(file.declarations.imports, context);
      parent.children.push_back(std::move(block));
    }
  }
  jvm::sum_line_counts(blocks);
}

std::vector<core::DependencyReference> convert_imports_to_dependencies(const NameSet& imports,
                                                                       const jvm::ImportContext& context) {
  jvm::ImportContext kotlin = context;
  kotlin.platform_prefixes = kPlatformPrefixes;
  return jvm::resolve_imports(imports, kotlin);
}

}  // namespace quillbarrow::scanner::kotlin::module_scanner
