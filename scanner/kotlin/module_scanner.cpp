/*
 * Fills in Kotlin modules by handing the shared JVM module scan four Kotlin callbacks, bundled
 * once in kotlin_rules: a module-directory check, source collection, block assembly and the Gradle
 * dependency parser. collect_sources picks the source roots. For a Gradle project these are every
 * source set under kotlin, java and groovy. Otherwise they are fixed src/main roots and src/test
 * and src/androidTest roots, with configured extra directories added in both cases. assemble turns
 * the parsed files into Package chains and File blocks, puts each non-empty test group below its
 * own Directory block, and then sums line counts. Import resolution always passes through
 * with_platform, so kotlin., java., javax. and android. imports are treated as the platform's.
 */
#include "scanner/kotlin/module_scanner.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>

#include "scanner/block_names.h"
#include "scanner/jvm/source_directories.h"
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

// Each prefix keeps its dot, so "androidx.core" is not the platform's; the tests show that a
// workspace module declaring a package under one of these prefixes still owns it.
constexpr std::array<std::string_view, 4> kPlatformPrefixes = {"kotlin.", "java.", "javax.", "android."};
// Languages tried for the test roots of a module without Gradle; its main roots are named one by
// one below.
constexpr std::array<std::string_view, 2> kLanguageDirectories = {"kotlin", "java"};
// Those of a Gradle source set; the groovy plugin compiles the Java files of
// src/{set}/groovy jointly with the Groovy ones.
constexpr std::array<std::string_view, 3> kGradleLanguageDirectories = {"kotlin", "java", "groovy"};

// The Directory blocks the test sources go below: "androidTest" for the
// instrumented tests of an Android module, "test" for every other test set.
constexpr std::array<std::string_view, 2> kTestGroups = {"test", "androidTest"};

// Works on a copy, so the caller's context keeps its own platform_prefixes; every resolution in
// this file goes through here.
jvm::ImportContext with_platform(const jvm::ImportContext& context) {
  jvm::ImportContext kotlin = context;
  kotlin.platform_prefixes = kPlatformPrefixes;
  return kotlin;
}

// Maps a test source set to its index in kTestGroups: "androidTest", "androidTestDebug" and
// "androidInstrumentedTest" give 1; "test", "jvmTest" and "testDemo" give 0.
std::size_t test_group(std::string_view set) {
  return set.starts_with("androidTest") || set.starts_with("androidInstrumentedTest") ? 1 : 0;
}

// Delegates unchanged; a named local function is needed so that kotlin_rules can take its address.
bool is_module_directory(const stdfs::path& directory, const support::TreeListing& listing) {
  return jvm::is_module_directory(directory, listing);
}

// A Gradle module's sources are all of its source sets; another module's
// src/main/kotlin and src/main/java, and the test roots of "test" and
// "androidTest". Main files, then one group per test group.
support::Result<jvm::ModuleSources> collect_sources(const stdfs::path& directory, const ScanConfig& config,
                                                    const RootBoundary& boundary) {
  // config.listing is dereferenced without a check, so the caller must have set it.
  const support::TreeListing& listing = *config.listing;
  std::vector<jvm::SourceRoot> roots;
  // A Gradle project takes all of its source sets, main and test alike; the else branch only knows
  // fixed layouts.
  if (jvm::is_gradle_project(directory, listing)) {
    roots = jvm::gradle_source_roots(directory, kGradleLanguageDirectories, boundary, listing);
  } else {
    // Kotlin and Java sources of one module alike.
    for (std::string_view candidate : {"src/main/kotlin", "src/main/java"}) {
      // source_root yields at most one path, so the candidates are tried one at a time; this keeps
      // both the Kotlin and the Java root when both exist, in that order, tagged as main code.
      const std::array<std::string_view, 1> one = {candidate};
      if (std::optional<stdfs::path> root = jvm::source_root(directory, one, boundary, listing)) {
        roots.push_back(jvm::SourceRoot{std::move(*root), false, "main"});
      }
    }
    // Four candidates in order: src/test/kotlin, src/test/java, src/androidTest/kotlin,
    // src/androidTest/java, each one marked as test code and keyed by its set name.
    for (std::string_view set : kTestGroups) {
      for (std::string_view language : kLanguageDirectories) {
        const std::string candidate = "src/" + std::string(set) + "/" + std::string(language);
        const std::array<std::string_view, 1> one = {candidate};
        if (std::optional<stdfs::path> root = jvm::source_root(directory, one, boundary, listing)) {
          roots.push_back(jvm::SourceRoot{std::move(*root), true, std::string(set)});
        }
      }
    }
  }
  // Runs after either branch, so srcDir additions such as "../shared" are added to Gradle and
  // non-Gradle roots alike.
  jvm::apply_configured_sources(directory, roots, boundary, listing);
  // The group count and test_group let the collector put each test root's files into one of the
  // kTestGroups slots that assemble reads back by index.
  return jvm::collect_root_files(directory, roots, jvm::kSourceExtensions, kTestGroups.size(), &test_group, config,
                                 boundary);
}

// `path` below a module's path ("" for a module at the root).
std::string under_module(std::string_view module_path, std::string_view path) {
  return jvm::join_module_path(module_path, path);
}

// A block without a count adds 0.
std::uint64_t total_loc(const std::vector<BuildingBlock>& blocks) {
  std::uint64_t total = 0;
  for (const BuildingBlock& block : blocks) total += block.loc.value_or(0);
  return total;
}

// The module directory is not needed here; the parameter stays to match the signature that
// ModuleRules expects.
void assemble(BuildingBlock& module, const stdfs::path&, jvm::ParsedSources sources,
              const jvm::ImportContext& context) {
  build_package_hierarchy(std::move(sources.main.files), context, module.children, module.path);
  // Bounded by both sizes, so a collector that returns more groups than kTestGroups names cannot
  // index past the array.
  for (std::size_t i = 0; i < sources.tests.size() && i < kTestGroups.size(); ++i) {
    // No Directory block is made for an empty group: a module with only instrumented tests gets
    // "androidTest" and no "test".
    if (sources.tests[i].listed == 0) continue;
    const std::string name(kTestGroups[i]);
    // Path under the module: "app" gives "app/test", and the root module ("") gives plain "test".
    BuildingBlock directory = BuildingBlock::with_path(name, under_module(module.path, name),
                                                       BuildingBlockKind::Directory, Language::Kotlin);
    // Test files resolve with the test context; their Package blocks still take the module's path,
    // which gives paths such as "app/app" below "app/test".
    build_package_hierarchy(std::move(sources.tests[i].files), context.for_tests(), directory.children, module.path);
    directory.loc = total_loc(directory.children);
    module.children.push_back(std::move(directory));
  }
  // Summed after the test Directory blocks are appended, so the module's count includes test lines
  // (ui.loc equals main plus test in the golden test).
  module.loc = total_loc(module.children);
  // Runs last, once every File block and its dependencies are in place.
  jvm::append_module_references(module);
}

// Built once on first use; every scan of Kotlin modules shares these same four function addresses.
const jvm::ModuleRules& kotlin_rules() {
  static const jvm::ModuleRules rules{&is_module_directory, &collect_sources, &assemble,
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

std::vector<syntax::Match> find_declarations(const syntax::Tree& tree) { return jvm::kotlin_declaration_matches(tree); }

// The matches are found and read in one step, so what extraction returns always comes from
// find_declarations' own matches.
jvm::Declarations extract_declarations(const syntax::Tree& tree) { return jvm::take_declarations(find_declarations(tree), tree); }

std::optional<jvm::Declarations> parse_file(std::string_view source, std::string_view shown,
                                            std::chrono::milliseconds time_limit, bool parse_whole) {
  return jvm::parse_kotlin_file(source, shown, time_limit, parse_whole);
}

std::vector<std::string> top_level_names(std::string_view source) { return jvm::kotlin_top_level_names(source); }

void build_package_hierarchy(std::vector<jvm::SourceFile> files, const jvm::ImportContext& context,
                             std::vector<BuildingBlock>& blocks, std::string_view module_path) {
  // std::less<> allows lookup by string_view, and the ordered map makes Package chains in sorted
  // package order; the files of one package keep their input order.
  std::map<std::string, std::vector<jvm::SourceFile>, std::less<>> files_by_package;
  // Each file is moved out, so `files` holds only moved-from entries afterwards.
  for (jvm::SourceFile& file : files) files_by_package[file.declarations.package].push_back(std::move(file));
  // The first argument is ignored; the path comes only from the dotted name, e.g. "shop.ui" in
  // module "app" gives "app/shop/ui".
  jvm::PackageChains chains(blocks, Language::Kotlin, [&](const BuildingBlock*, std::string_view dotted) {
    return under_module(module_path, text::replace_all(dotted, ".", "/"));
  });
  for (auto& [package, group] : files_by_package) {
    // Returns the innermost Package block of the package, so every file of that package lands
    // below the same parent.
    BuildingBlock& parent = chains.chain(package);
    for (jvm::SourceFile& file : group) {
      // The path is the file's own location, e.g. "only/src/shop/App", not the package path of its
      // parent.
      BuildingBlock block = BuildingBlock::with_path(file.name, under_module(module_path, file.path),
                                                     BuildingBlockKind::File, Language::Kotlin);
      block.loc = file.loc;
      // Import references come first and the file's other uses (same-package names) follow, the
      // order the tests expect.
      block.dependencies = module_scanner::resolve_statements(file.declarations.statements, context, file.file);
      block.dependencies.insert(block.dependencies.end(), std::make_move_iterator(file.uses.begin()),
                                std::make_move_iterator(file.uses.end()));
      // Moved only after resolve_statements has read file.file for its locations; doing it earlier
      // would leave that call an empty file name.
      block.source_file = std::move(file.file);
      parent.children.push_back(std::move(block));
    }
  }
  // Runs once all files are placed, so each Package block's count covers every file below it.
  jvm::sum_line_counts(blocks);
}

std::vector<core::DependencyReference> convert_imports_to_dependencies(const NameSet& imports,
                                                                       const jvm::ImportContext& context,
                                                                       const ImportSites* sites,
                                                                       std::string_view file) {
  // Same as resolve_statements below but for a set of dotted names, optionally located through
  // `sites`.
  return jvm::resolve_imports(imports, with_platform(context), sites, file);
}

std::vector<core::DependencyReference> resolve_statements(std::span<const jvm::ImportStatement> statements,
                                                          const jvm::ImportContext& context, std::string_view file) {
  return jvm::resolve_statements(statements, with_platform(context), file);
}

}  // namespace quillbarrow::scanner::kotlin::module_scanner
