/*
 * Turns each discovered Java module into a block tree for jvm::scan_modules, which both public
 * scan entry points call with the same java_rules. collect_sources chooses the source roots and
 * gathers their files; assemble turns the parsed files into Class blocks under chains of Package
 * blocks, sums line counts and adds module references. Import resolution always passes through
 * with_platform, so every caller resolves with the Java platform prefixes. Parsing and file
 * collection forward to the jvm helpers with Java's settings.
 */
#include "scanner/java/module_scanner.h"

#include <array>
#include <map>
#include <string>
#include <utility>

#include "scanner/block_names.h"
#include "scanner/jvm/source_directories.h"
#include "scanner/java/package_finder.h"
#include "scanner/jvm/source_parse.h"
#include "scanner/line_count.h"
#include "scanner/syntax.h"
#include "scanner/workspace_reads.h"
#include "support/fs.h"
#include "support/paths.h"
#include "support/text.h"

namespace quillbarrow::scanner::java::module_scanner {
namespace {

namespace stdfs = std::filesystem;
namespace text = support::text;
using core::BuildingBlock;
using core::BuildingBlockKind;
using core::Language;

// Handed to the resolver by with_platform as the prefixes that mark an import as the platform's.
constexpr std::array<std::string_view, 5> kPlatformPrefixes = {"java.", "javax.", "sun.", "com.sun.", "jdk."};
// The language directories of a Gradle source set that hold Java and Kotlin
// sources; the groovy plugin compiles the Java files of src/{set}/groovy
// jointly with the Groovy ones.
constexpr std::array<std::string_view, 3> kGradleLanguageDirectories = {"java", "kotlin", "groovy"};

// The caller's context is copied, not changed, so the same context can still be turned into a test
// context by for_tests.
jvm::ImportContext with_platform(const jvm::ImportContext& context) {
  jvm::ImportContext java = context;
  java.platform_prefixes = kPlatformPrefixes;
  return java;
}

// Wraps the jvm check so its address can be stored in java_rules.
bool is_module_directory(const stdfs::path& directory, const support::TreeListing& listing) {
  return jvm::is_module_directory(directory, listing);
}

// A Gradle module's sources are all of its source sets; another module's
// src/main/java and src/test/java. Main files, then the test files in one
// group of their own.
support::Result<jvm::ModuleSources> collect_sources(const stdfs::path& directory, const ScanConfig& config,
                                                    const RootBoundary& boundary) {
  // Dereferenced without a check: a scan must have supplied a tree listing before this runs.
  const support::TreeListing& listing = *config.listing;
  std::vector<jvm::SourceRoot> roots;
  if (jvm::is_gradle_project(directory, listing)) {
    // A Gradle project takes every source set under java, kotlin and groovy directories, so Java
    // files in src/main/groovy count as module sources.
    roots = jvm::gradle_source_roots(directory, kGradleLanguageDirectories, boundary, listing);
  } else {
    // Otherwise only the two conventional roots are tried, each as a one-element candidate list; a
    // missing root is skipped, and the flag marks src/test/java as test code with the set name
    // "test".
    for (const auto& [candidate, test] : {std::pair{"src/main/java", false}, std::pair{"src/test/java", true}}) {
      const std::array<std::string_view, 1> one = {candidate};
      if (std::optional<stdfs::path> root = jvm::source_root(directory, one, boundary, listing)) {
        roots.push_back(jvm::SourceRoot{std::move(*root), test, test ? "test" : "main"});
      }
    }
  }
  jvm::apply_configured_sources(directory, roots, boundary, listing);
  return jvm::collect_root_files(directory, roots, jvm::kSourceExtensions, 1,
                                 [](std::string_view) { return std::size_t{0}; }, config, boundary);
}

// Where the module's package chains start: its path (when it has one), then
// the main source root as the directory shows it.
std::string source_prefix(const BuildingBlock& module, const stdfs::path& directory) {
  // Example: module "lib" with src but no src/main/java gives "lib/src"; a module with an empty
  // path and src/main/java gives "src/main/java"; with neither directory, "src/main/java" stays.
  std::string_view root = "src/main/java";
  if (!support::fs::exists(directory / "src/main/java") && support::fs::exists(directory / "src")) root = "src";
  return module.path.empty() ? std::string(root) : module.path + "/" + std::string(root);
}

void assemble(BuildingBlock& module, const stdfs::path& directory, jvm::ParsedSources sources,
              const jvm::ImportContext& context) {
  // Keyed by declared package, so files of one package from main and every test group share one
  // Package chain; the map also walks packages in sorted order.
  std::map<std::string, std::vector<BuildingBlock>, std::less<>> classes_by_package;
  // Moves the name, file and uses out of each source file, so sources must not be read after
  // assemble.
  auto add = [&](jvm::SourceGroup& group, const jvm::ImportContext& context) {
    for (jvm::SourceFile& file : group.files) {
      BuildingBlock block(std::move(file.name), BuildingBlockKind::Class, Language::Java);
      block.path = jvm::join_module_path(module.path, file.path);
      block.loc = file.loc;
      // Import statements come first and the file's other uses are appended after them.
      block.dependencies = module_scanner::resolve_statements(file.declarations.statements, context, file.file);
      block.dependencies.insert(block.dependencies.end(), std::make_move_iterator(file.uses.begin()),
                                std::make_move_iterator(file.uses.end()));
      block.source_file = std::move(file.file);
      classes_by_package[std::move(file.declarations.package)].push_back(std::move(block));
    }
  };
  // Main files resolve with the given context and each test group with for_tests(); the test
  // source in the scanner tests expects its references marked test_only.
  add(sources.main, context);
  const jvm::ImportContext tests = context.for_tests();
  for (jvm::SourceGroup& group : sources.tests) add(group, tests);

  const std::string prefix = source_prefix(module, directory);
  std::vector<BuildingBlock> packages;
  // Names a new package block: a first segment hangs off the source prefix, a deeper one off its
  // parent's path; for a single segment rfind gives npos, and npos + 1 wraps to 0, keeping the
  // whole name. Example: "com.acme" under "app/src/main/java" gives "app/src/main/java/com", then
  // ".../com/acme".
  jvm::PackageChains chains(packages, Language::Java, [&](const BuildingBlock* parent, std::string_view dotted) {
    const std::string_view segment = dotted.substr(dotted.rfind('.') + 1);
    return (parent == nullptr ? prefix : parent->path) + "/" + std::string(segment);
  });
  for (auto& [package, classes] : classes_by_package) {
    sort_blocks_by_name(classes);
    BuildingBlock& parent = chains.chain(package);
    for (BuildingBlock& block : classes) parent.children.push_back(std::move(block));
  }
  // Top-level packages are sorted before their line counts are summed, and module references are
  // appended only once the children are in place.
  sort_blocks_by_name(packages);
  module.loc = jvm::sum_line_counts(packages);
  module.children = std::move(packages);
  jvm::append_module_references(module);
}

}  // namespace

// Built once on first use; the trailing {} value-initialises the fourth rule.
const jvm::ModuleRules& java_rules() {
  static const jvm::ModuleRules rules{&is_module_directory, &collect_sources, &assemble, {}};
  return rules;
}

ScanResult scan_workspace_modules(std::vector<BuildingBlock> modules, const stdfs::path& root,
                                  const ScanConfig& config) {
  return jvm::scan_modules(std::move(modules), root, config, java_rules());
}

ScanResult scan_found_modules(std::vector<jvm::FoundModule> modules, const stdfs::path& root,
                              const ScanConfig& config) {
  return jvm::scan_modules(std::move(modules), root, config, java_rules());
}

std::optional<jvm::Declarations> parse_file(std::string_view source, std::string_view shown,
                                            std::chrono::milliseconds time_limit, bool parse_whole) {
  return jvm::parse_java_file(source, shown, time_limit, parse_whole);
}

support::Result<std::vector<stdfs::path>> collect_java_files(const stdfs::path& directory, const ScanConfig& config,
                                                             const RootBoundary& boundary,
                                                             std::span<const stdfs::path> left_out) {
  return jvm::collect_source_files(directory, "java", config, boundary, left_out);
}

// Both resolvers add the platform prefixes here, so callers pass a context without them.
std::vector<core::DependencyReference> convert_imports_to_dependencies(const NameSet& imports,
                                                                       const jvm::ImportContext& context,
                                                                       const ImportSites* sites,
                                                                       std::string_view file) {
  return jvm::resolve_imports(imports, with_platform(context), sites, file);
}

std::vector<core::DependencyReference> resolve_statements(std::span<const jvm::ImportStatement> statements,
                                                          const jvm::ImportContext& context, std::string_view file) {
  return jvm::resolve_statements(statements, with_platform(context), file);
}

}  // namespace quillbarrow::scanner::java::module_scanner
