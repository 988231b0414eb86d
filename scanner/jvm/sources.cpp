#include "scanner/jvm/sources.h"

#include "scanner/jvm/convention_plugins.h"
#include "scanner/jvm/test_code.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <numeric>
#include <utility>

#include <fmt/ranges.h>
#include <oneapi/tbb/task_group.h>

#include "scanner/block_names.h"
#include "scanner/jvm/build.h"
#include "scanner/jvm/groovy_script.h"
#include "scanner/jvm/maven_pom.h"
#include "scanner/jvm/source_parse.h"
#include "scanner/listed_walk.h"
#include "scanner/path_rewrite.h"
#include "scanner/workspace_reads.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/pool.h"
#include "support/text.h"
#include "support/tree_listing.h"
#include "support/walker.h"

namespace quillbarrow::scanner::jvm {
namespace {

namespace stdfs = std::filesystem;
namespace paths = support::paths;
namespace text = support::text;
using core::BuildingBlock;
using core::DependencyReference;
using support::Result;

// How deep a declaration is looked for: at the top level (depth 1), or in
// a node with errors a little below. The bound keeps a broken file of deep
// nesting from a search quadratic in its depth.
constexpr uint32_t kMaxDeclarationDepth = 9;

bool is_hidden(std::string_view name) { return name.starts_with('.') && name != "." && name != ".."; }

bool same_components(const stdfs::path& a, const stdfs::path& b) {
  return paths::components(a.native()) == paths::components(b.native());
}

std::string file_stem_text(const stdfs::path& file) {
  const std::optional<std::string_view> stem = paths::file_stem(file.native());
  if (!stem || stem->empty() || !text::is_valid_utf8(*stem)) return "unknown";
  return std::string(*stem);
}

// A source file's path below its module's directory, "/"-separated,
// without its extension.
std::string path_below_module(const stdfs::path& file, const stdfs::path& directory) {
  std::string path = module_relative_path(file, directory);
  const std::optional<std::string_view> extension = paths::extension(file.native());
  if (extension && path.ends_with("." + std::string(*extension))) path.resize(path.size() - extension->size() - 1);
  return path;
}

void collect_module_packages(const std::vector<BuildingBlock>& blocks, std::string_view module, NameSet& packages) {
  for (const BuildingBlock& block : blocks) {
    for (const DependencyReference& reference : block.dependencies) {
      if (!reference.package.empty() && reference.package != module) packages.insert(reference.package);
    }
    collect_module_packages(block.children, module, packages);
  }
}

// What a module's build files tell beyond its block.
struct BuildFacts {
  // An Android module's namespace: `namespace` in its build script, else
  // the package attribute of its src/main/AndroidManifest.xml.
  std::optional<std::string> android_namespace;
  // The projects its build script names through Gradle's type-safe
  // accessors, as written after "projects." ("core.data").
  std::vector<std::string> project_accessors;
  // The projects its declarations name (paths, "/" for ":"), those of
  // test scope apart, and the test-scope accessors.
  std::vector<std::string> projects;
  std::vector<std::string> test_projects;
  std::vector<std::string> test_accessors;
  // Each project its build script declares, as written (a path, "/" for
  // ":", or an accessor), with the line, in text order; and the script,
  // relative to the scanned root.
  struct DeclaredProject {
    std::string written;
    bool accessor = false;
    bool test = false;
    std::uint64_t line = 0;
  };
  std::vector<DeclaredProject> declared_projects;
  std::string script_file;
  // Whether its build script declares any dependency at all.
  bool declares = false;
  std::optional<PomArtifacts> pom;
  // The packages its build generates classes in, from .proto and SQL
  // sources; those of test source sets apart.
  std::vector<std::string> generated;
  std::vector<std::string> test_generated;
  // Its build script's text when read here (discovery read none).
  std::shared_ptr<const std::string> script_text;
};

// The packages whose classes the .proto files and SQLDelight .sq files of
// the module in `directory` give: a .proto file's java_package, else its
// package; a .sq file's directory below its source root, and the
// packageName the build script gives a database.
void read_generated_packages(const stdfs::path& directory, const std::string* script, const stdfs::path& root,
                             const ScanConfig& config, const RootBoundary& boundary, BuildFacts& facts) {
  static const support::Regex java_package = fixed_regex(R"re(\boption\s+java_package\s*=\s*"([\w.]+)")re");
  static const support::Regex proto_package = fixed_regex(R"re((?m)^\s*package\s+([\w.]+)\s*;)re");
  static const support::Regex database_package =
      fixed_regex(R"re(\bpackageName\s*(?:=|\.set\s*\(|\s)\s*["']([\w.]+)["'])re");
  constexpr std::string_view kGeneratedSources[] = {"proto", "sqldelight"};
  const support::TreeListing& listing = *config.listing;
  for (const SourceRoot& sources : gradle_source_roots(directory, kGeneratedSources, boundary, listing)) {
    if (sources.test && !config.include_tests) continue;
    std::vector<std::string>& packages = sources.test ? facts.test_generated : facts.generated;
    const bool proto = listed_name(sources.directory) == "proto";
    Result<std::vector<stdfs::path>> files =
        collect_source_files(sources.directory, proto ? "proto" : "sq", config, boundary);
    if (!files) continue;
    for (const stdfs::path& file : *files) {
      if (!proto) {
        const std::string below = text::replace_all(relative_text(file.parent_path(), sources.directory), "\\", "/");
        if (!below.empty() && below != ".") packages.push_back(text::replace_all(below, "/", "."));
        continue;
      }
      Result<std::string> read = read_build_file(file, root);
      if (!read) continue;
      std::optional<support::Captures> match = java_package.find(*read);
      if (!match) match = proto_package.find(*read);
      if (match) packages.emplace_back(match->group(1).value_or(""));
    }
  }
  if (script != nullptr && script->find("sqldelight") != std::string::npos) {
    for (const support::Captures& match : database_package.find_all(*script)) {
      facts.generated.emplace_back(match.group(1).value_or(""));
    }
  }
  for (std::vector<std::string>* packages : {&facts.generated, &facts.test_generated}) {
    std::sort(packages->begin(), packages->end());
    packages->erase(std::unique(packages->begin(), packages->end()), packages->end());
  }
}

// Adds to `artifacts`, read from `file`, the pom.xml in `directory`, the
// dependencies and properties its parents declare, which Maven gives every
// child: each parent pom found by its <relativePath> (by default
// ../pom.xml) within the workspace, a few levels up at most. Then the
// coordinates are interpolated as the child's model has them.
void inherit_parent_dependencies(std::string_view pom, const stdfs::path& file, const stdfs::path& root,
                                 const support::TreeListing& listing, PomArtifacts& artifacts) {
  constexpr int kMaxParents = 8;
  const std::string shown = source_path_text(file, root, true);
  for (DeclaredArtifact& declared : artifacts.declared) declared.file = shown;
  std::optional<Pom> parsed = parse_pom(pom);
  stdfs::path at = file.parent_path();
  for (int level = 0; parsed && level < kMaxParents; ++level) {
    const std::string written = parsed->parent_path;
    if (written.empty()) break;  // no parent, or an empty relativePath: the parent is no file of the build
    stdfs::path parent = (at / written).lexically_normal();
    if (!written.ends_with(".xml")) parent /= "pom.xml";
    if (!listing.exists(parent)) break;
    Result<std::string> read = read_build_file(parent, root);
    if (!read) break;
    PomArtifacts inherited = pom_artifacts(*read);
    artifacts.dependencies.insert(artifacts.dependencies.end(), inherited.dependencies.begin(),
                                  inherited.dependencies.end());
    artifacts.test_dependencies.insert(artifacts.test_dependencies.end(), inherited.test_dependencies.begin(),
                                       inherited.test_dependencies.end());
    const std::string parent_shown = source_path_text(parent, root, true);
    for (DeclaredArtifact& declared : inherited.declared) {
      declared.file = parent_shown;
      artifacts.declared.push_back(std::move(declared));
    }
    artifacts.properties.merge(inherited.properties);  // the child's own win
    if (artifacts.group.empty()) artifacts.group = inherited.group;
    if (artifacts.version.empty()) artifacts.version = inherited.version;
    parsed = parse_pom(*read);
    at = parent.parent_path();
  }
  const auto lookup = [&](std::string_view name) { return pom_property(artifacts, name); };
  artifacts.group = interpolate(artifacts.group, lookup);
  artifacts.artifact = interpolate(artifacts.artifact, lookup);
  for (DeclaredArtifact& declared : artifacts.declared) {
    declared.group = interpolate(declared.group.empty() ? artifacts.group : declared.group, lookup);
    declared.artifact = interpolate(declared.artifact, lookup);
  }
}

// The facts of the build files in `directory`; `script` is its build
// script's text when discovery read it, else the script is read here.
BuildFacts read_build_facts(const stdfs::path& directory, const std::string* script, const stdfs::path& root,
                            const support::TreeListing& listing, const stdfs::path* script_file = nullptr) {
  static const support::Regex in_script =
      fixed_regex(R"re((?<![\w.])namespace\s*(?:=\s*)?["']([A-Za-z_][\w.]*)["'])re");
  static const support::Regex accessor = fixed_regex(R"re((?<![\w.])projects\.([A-Za-z_]\w*(?:\.[A-Za-z_]\w*)*))re");
  static const support::Regex in_manifest = fixed_regex(R"re(<manifest\b[^>]*?\spackage\s*=\s*["']([^"']+)["'])re");
  BuildFacts facts;
  if (const stdfs::path pom = directory / "pom.xml"; listing.exists(pom)) {
    if (Result<std::string> text = read_build_file(pom, root)) {
      facts.pom = pom_artifacts(*text);
      inherit_parent_dependencies(*text, pom, root, listing, *facts.pom);
    }
  }
  if (script == nullptr) {
    for (std::string_view name : {"build.gradle.kts", "build.gradle"}) {
      if (const stdfs::path file = directory / name; listing.exists(file)) {
        if (Result<std::string> text = read_build_file(file, root)) {
          facts.script_text = std::make_shared<const std::string>(std::move(*text));
          facts.script_file = source_path_text(file, root, true);
        }
        break;
      }
    }
    if (facts.script_text) script = facts.script_text.get();
  }
  if (script != nullptr) {
    // An accessor only test code declares is a test-scope dependency.
    const ScriptDependencies read = read_script_dependencies(*script);
    facts.declares = read.declares || !read.declarations.empty();
    NameSet main_accessors;
    NameSet test_only;
    if (script_file != nullptr) facts.script_file = source_path_text(*script_file, root, true);
    for (const ScriptDeclaration& declaration : read.declarations) {
      const bool test = is_test_declaration(declaration);
      if (!declaration.accessor.empty()) {
        (test ? test_only : main_accessors).insert(declaration.accessor);
        facts.declared_projects.push_back({declaration.accessor, true, test, declaration.line});
      } else if (const auto* project = std::get_if<ProjectDependency>(&declaration.dependency)) {
        (test ? facts.test_projects : facts.projects).push_back(project->module_path);
        facts.declared_projects.push_back({project->module_path, false, test, declaration.line});
      }
    }
    for (const std::string& written : main_accessors) test_only.erase(written);
    facts.test_accessors.assign(test_only.begin(), test_only.end());
    for (const support::Captures& match : accessor.find_all(*script)) {
      const std::string_view written = match.group(1).value_or("");
      if (!test_only.contains(written)) facts.project_accessors.emplace_back(written);
    }
    if (std::optional<support::Captures> match = in_script.find(*script)) {
      facts.android_namespace = std::string(match->group(1).value_or(""));
      return facts;
    }
  }
  const stdfs::path manifest = directory / "src/main/AndroidManifest.xml";
  if (!listing.exists(manifest)) return facts;
  Result<std::string> text = read_build_file(manifest, root);
  if (!text) return facts;
  if (std::optional<support::Captures> match = in_manifest.find(*text)) {
    std::string package(text::trim(match->group(1).value_or("")));
    if (!package.empty()) facts.android_namespace = std::move(package);
  }
  return facts;
}

// What the root script's project(':x') { ... } block of a project with a
// script of its own declares, added to the script's facts: Gradle applies
// both.
void add_root_block_facts(const stdfs::path& directory, const std::string& block, const stdfs::path& root,
                          const support::TreeListing& listing, BuildFacts& facts) {
  BuildFacts more = read_build_facts(directory, &block, root, listing);
  const auto append = [](std::vector<std::string>& to, std::vector<std::string>& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  };
  append(facts.projects, more.projects);
  append(facts.test_projects, more.test_projects);
  append(facts.project_accessors, more.project_accessors);
  append(facts.test_accessors, more.test_accessors);
  facts.declares = facts.declares || more.declares;
}

// How a type-safe accessor spells a project path: its names lower case
// without "-" and "_", joined by "." (core/data-test and projects.core.dataTest
// both give core.datatest).
std::string accessor_key(std::string_view written) {
  std::string key;
  for (char c : written) {
    if (c == '-' || c == '_') continue;
    key += c == '/' || c == ':' ? '.' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return key;
}

// Where a module's parsed files lie in the one flat list of all files.
struct Slice {
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct ModulePlan {
  const stdfs::path* directory = nullptr;
  Slice main;
  std::vector<Slice> tests;
};

SourceGroup take_group(std::vector<std::optional<SourceFile>>& parsed, Slice slice) {
  SourceGroup group;
  group.listed = slice.end - slice.begin;
  for (std::size_t i = slice.begin; i < slice.end; ++i) {
    if (parsed[i]) group.files.push_back(std::move(*parsed[i]));
  }
  return group;
}

}  // namespace

namespace {

// The directory the walk would meet under `key`, a module's key: its names
// joined with "/" up to the search depth, each name a directory the walk
// enters but the last, which may also be a link.
const support::ListedEntry* keyed_entry(const support::ListedDirectory& top, std::string_view key) {
  const support::ListedDirectory* directory = &top;
  std::size_t depth = 0;
  for (std::size_t start = 0;;) {
    const std::size_t slash = key.find('/', start);
    const std::string_view name = key.substr(start, slash == std::string_view::npos ? key.npos : slash - start);
    if (++depth > kModuleSearchDepth || name.empty() || name == "." || name == "..") return nullptr;
    if (text::is_valid_utf8(name) && contract::should_exclude_directory(name)) return nullptr;
    const support::ListedEntry* entry = directory->find(name);
    if (entry == nullptr) return nullptr;
    if (slash == std::string_view::npos) {
      return entry->is_link || (entry->type && entry->is_directory()) ? entry : nullptr;
    }
    if (entry->is_link || !entry->is_directory() || entry->below == nullptr) return nullptr;
    directory = entry->below.get();
    start = slash + 1;
  }
}

// The same answer from the workspace's listings, where they give it as the
// walk would: they hold every directory the walk enters, whole, and every
// name the walk may key is UTF-8 without a "\\", so that a key is its names
// joined with "/" and no two paths share one.
std::optional<ModuleDirectories> listed_module_directories(
    const stdfs::path& root, const std::vector<BuildingBlock>& modules,
    const std::function<bool(const stdfs::path&, const support::TreeListing&)>& is_module_directory,
    const support::TreeListing& listing) {
  bool plain_names = true;
  ListedWalkOptions options;
  options.max_depth = kModuleSearchDepth;
  const bool answered = walk_listed(root, listing, options, [&](const ListedVisit& visit) {
    const std::string_view name = visit.name();
    if (!visit.entry.is_link && !visit.entry.is_directory()) return;
    if (name.find('\\') != std::string_view::npos || !text::is_valid_utf8(name)) plain_names = false;
  });
  const support::ListedDirectory* top = listing.find(root);
  if (!answered || !plain_names || top == nullptr) return std::nullopt;
  ModuleDirectories directories;
  RootBoundary boundary(root);
  for (const BuildingBlock& module : modules) {
    const std::string key = module.path.empty() ? std::string() : module.name;
    if (directories.contains(key)) continue;
    if (key.empty()) {
      if (is_module_directory(root, listing)) directories.emplace(key, root);
      continue;
    }
    const support::ListedEntry* entry = keyed_entry(*top, key);
    if (entry == nullptr) continue;
    stdfs::path directory = root / key;
    // The walk passes over a link to a file outside the root.
    if (entry->is_link && entry->is_file() && boundary.outside(directory)) continue;
    if (is_module_directory(directory, listing)) directories.emplace(key, std::move(directory));
  }
  return directories;
}

}  // namespace

Result<ModuleDirectories> find_module_directories(
    const stdfs::path& root, const std::vector<BuildingBlock>& modules,
    const std::function<bool(const stdfs::path&, const support::TreeListing&)>& is_module_directory,
    const ScanConfig& config) {
  if (std::optional<ModuleDirectories> listed =
          listed_module_directories(root, modules, is_module_directory, *config.listing)) {
    return std::move(*listed);
  }
  support::WalkOptions options;
  options.max_depth = kModuleSearchDepth;
  options.on_unlistable = unlistable_reporter(config);
  options.listing = config.listing.get();
  ModuleDirectories directories;
  for (support::Walker walker = walk_unexcluded(root, std::move(options)); auto next = walker.next();) {
    if (!next->ok()) return next->take_error();
    const support::WalkEntry& entry = next->value();
    // A link is not walked through, but what it names may be a module.
    if (!entry.is_directory() && !entry.is_link) continue;
    if (!is_module_directory(entry.path, *config.listing)) continue;
    directories[text::replace_all(relative_text(entry.path, root), "\\", "/")] = entry.path;
  }
  return directories;
}

const stdfs::path* module_directory(const ModuleDirectories& directories, const BuildingBlock& module) {
  const auto found = directories.find(module.path.empty() ? std::string_view() : std::string_view(module.name));
  return found == directories.end() ? nullptr : &found->second;
}

std::optional<stdfs::path> source_root(const stdfs::path& directory, std::span<const std::string_view> candidates,
                                       const RootBoundary& boundary, const support::TreeListing& listing) {
  for (std::string_view candidate : candidates) {
    stdfs::path path = directory / candidate;
    if (listing.is_directory(path) && !boundary.outside(path)) return path;
  }
  return std::nullopt;
}

Result<std::vector<stdfs::path>> collect_source_files(const stdfs::path& directory, std::string_view extension,
                                                      const ScanConfig& config, const RootBoundary& boundary,
                                                      std::span<const stdfs::path> left_out) {
  const std::string_view one[] = {extension};
  return collect_source_files(directory, std::span<const std::string_view>(one), config, boundary, left_out);
}

Result<std::vector<stdfs::path>> collect_source_files(const stdfs::path& directory,
                                                      std::span<const std::string_view> extensions,
                                                      const ScanConfig& config, const RootBoundary& boundary,
                                                      std::span<const stdfs::path> left_out) {
  const auto source_extension = [&](std::optional<std::string_view> extension) {
    return extension && std::find(extensions.begin(), extensions.end(), *extension) != extensions.end();
  };
  support::WalkOptions options;
  options.on_unlistable = unlistable_reporter(config);
  options.listing = config.listing.get();
  options.prune = [&](const support::WalkEntry& entry) {
    // Entries below the start are its path joined with their names.
    if (is_hidden(listed_name(entry.path)) || contract::matches_ignore_entries(entry.path, config.ignore_paths)) {
      return true;
    }
    return entry.is_directory() && std::any_of(left_out.begin(), left_out.end(), [&](const stdfs::path& skipped) {
             return same_components(entry.path, skipped);
           });
  };
  // Most of a module's tree can be other files (resources, images): those
  // are passed over by name before the walk makes a path for them.
  options.skip_listed = [&](const support::ListedEntry& entry) {
    if (is_hidden(entry.name)) return true;
    const bool real_directory = !entry.is_link && entry.is_directory();
    return !real_directory && !source_extension(paths::extension(entry.name));
  };
  std::vector<stdfs::path> files;
  for (support::Walker walker(directory, std::move(options)); auto next = walker.next();) {
    if (!next->ok()) return next->take_error();
    support::WalkEntry& entry = next->value();
    if (entry.depth == 0 || !source_extension(paths::extension(entry.path.native()))) continue;
    if (skip_file_outside(entry, boundary, *config.warnings)) continue;
    if (entry.is_file() || (entry.is_link && config.listing->is_file(entry.path))) files.push_back(std::move(entry.path));
  }
  return files;
}

bool is_test_set(std::string_view set) { return names_tests(set); }

std::vector<SourceRoot> gradle_source_roots(const stdfs::path& directory, std::span<const std::string_view> languages,
                                            const RootBoundary& boundary, const support::TreeListing& listing) {
  std::vector<SourceRoot> roots;
  const stdfs::path sources = directory / "src";
  if (!listing.is_directory(sources)) return roots;
  const support::DirectoryListing sets = listing.list(sources);
  for (const support::ListedEntry& entry : sets->entries) {
    if (is_hidden(entry.name) || !text::is_valid_utf8(entry.name)) continue;
    if (!entry.is_link && !entry.is_directory()) continue;
    for (std::string_view language : languages) {
      const std::array<std::string_view, 1> candidate = {language};
      if (std::optional<stdfs::path> root = source_root(sources / entry.name, candidate, boundary, listing)) {
        roots.push_back(SourceRoot{std::move(*root), is_test_set(entry.name), entry.name});
      }
    }
  }
  return roots;
}

Result<ModuleSources> collect_root_files(const stdfs::path& directory, std::span<const SourceRoot> roots,
                                         std::span<const std::string_view> extensions, std::size_t test_groups,
                                         const std::function<std::size_t(std::string_view set)>& test_group,
                                         const ScanConfig& config, const RootBoundary& boundary) {
  ModuleSources sources;
  if (config.include_tests) sources.tests.resize(test_groups);
  std::vector<stdfs::path> scanned_tests;
  bool has_main = false;
  for (const SourceRoot& root : roots) {
    if (root.test && !config.include_tests) continue;
    Result<std::vector<stdfs::path>> files = collect_source_files(root.directory, extensions, config, boundary);
    if (!files) return files.take_error();
    std::vector<stdfs::path>& group = root.test ? sources.tests.at(test_group(root.set)) : sources.main;
    group.insert(group.end(), std::make_move_iterator(files->begin()), std::make_move_iterator(files->end()));
    if (root.test) {
      scanned_tests.push_back(root.directory);
    } else {
      has_main = true;
    }
  }
  // A src/main directory lays the sources out by set, and the build
  // compiles only the language directories of a set (a set's asciidoc or
  // resources are no sources).
  if (has_main || config.listing->is_directory(directory / "src/main")) return sources;
  const std::array<std::string_view, 1> src = {"src"};
  if (const std::optional<stdfs::path> main_root = source_root(directory, src, boundary, *config.listing)) {
    Result<std::vector<stdfs::path>> files = collect_source_files(*main_root, extensions, config, boundary, scanned_tests);
    if (!files) return files.take_error();
    sources.main = std::move(*files);
  }
  return sources;
}

std::string compact_name(std::string_view written) {
  std::string name;
  name.reserve(written.size());
  for (char c : written) {
    if (c != '\n' && c != ' ' && c != '`') name += c;
  }
  return name;
}

std::optional<syntax::LastHit> last_declaration_keyword(std::string_view source) {
  return syntax::last_keyword(source, {"import", "package"}, true);
}

std::optional<syntax::Tree> parse_declaring_head(syntax::Grammar grammar, std::string_view source,
                                                 std::string_view shown, std::chrono::milliseconds time_limit,
                                                 bool parse_whole) {
  const syntax::TextParse parse =
      syntax::parse_until(grammar, syntax::Clock::now() + time_limit, time_limit,
                          [&](std::string_view why) { syntax::warn_abandoned_parse(shown, why); });
  if (parse_whole) return parse(source);
  const std::optional<syntax::LastHit> last = last_declaration_keyword(source);
  if (!last) return parse("");
  return syntax::parse_head(source, *last, parse);
}

namespace {

// The stretch of top-level declarations (and nodes with errors among them)
// a search for declarations covers; none when the file has none.
std::optional<syntax::Query::Bounds> declaration_stretch(const syntax::Tree& tree,
                                                         std::initializer_list<std::string_view> kinds) {
  const std::vector<TSNode> nodes = syntax::top_level_nodes(tree.root(), kinds);
  if (nodes.empty()) return std::nullopt;
  return syntax::Query::Bounds{kMaxDeclarationDepth, ts_node_start_byte(nodes.front()), ts_node_end_byte(nodes.back())};
}

// Whether a search over `bounds` may start a match at `node`, whose parent
// is `parent` (null for the searched node): the node and its parent lie in
// the byte range, an empty node at its start counting as inside.
bool starts_in(TSNode node, const TSNode* parent, const syntax::Query::Bounds& bounds) {
  const uint32_t from = bounds.start_byte;
  const uint32_t to = bounds.end_byte == 0 ? UINT32_MAX : bounds.end_byte;
  if (parent != nullptr && (ts_node_end_byte(*parent) <= from || ts_node_start_byte(*parent) >= to)) return false;
  const uint32_t start = ts_node_start_byte(node);
  const uint32_t end = ts_node_end_byte(node);
  if (end < from || (start != end && end == from)) return false;
  return start < to;
}

}  // namespace

Declarations take_declarations(std::span<const syntax::Match> matches, const syntax::Tree& tree) {
  enum Pattern : uint32_t { Package, Import, StaticImport };
  Declarations declarations;
  bool package_seen = false;
  std::map<uint32_t, std::size_t> statement_at;  // a statement's start -> its place
  for (const syntax::Match& match : matches) {
    if (match.pattern == Package && std::exchange(package_seen, true)) continue;
    for (const syntax::Capture& capture : match.captures) {
      const std::string_view written = tree.text(capture.node);
      if (!text::is_valid_utf8(written)) continue;
      std::string name = compact_name(written);
      if (match.pattern == Package) {
        if (name.empty()) continue;
        declarations.package = std::move(name);
        break;
      }
      // The statement holding the name, for its location.
      const TSNode statement = ts_node_parent(capture.node);
      const TSNode at = ts_node_is_null(statement) ? capture.node : statement;
      const auto site = [&] { return ImportSite{syntax::node_line(at), text::trim(tree.text(at))}; };
      const auto note_site = [&](const std::string& imported) {
        if (!declarations.sites.contains(imported)) declarations.sites.emplace(imported, site());
      };
      if (match.pattern == Import) {
        // Java keeps a wildcard's "*" out of the name; Kotlin's name holds it.
        const bool wildcard = name.ends_with(".*") || tree.text(at).find('*') != std::string_view::npos;
        if (name.ends_with(".*")) name.resize(name.size() - 2);
        if (!name.empty()) {
          note_site(name);
          declarations.statements.push_back(ImportStatement{name, site(), wildcard, false});
          statement_at.emplace(ts_node_start_byte(at), declarations.statements.size() - 1);
          declarations.imports.insert(std::move(name));
        }
        continue;
      }
      if (const auto known = statement_at.find(ts_node_start_byte(at)); known != statement_at.end()) {
        declarations.statements[known->second].is_static = true;
      }
      const std::size_t dot = name.rfind('.');
      if (dot != std::string::npos && dot != 0) {
        std::string imported = name.substr(0, dot);
        note_site(imported);
        declarations.imports.insert(std::move(imported));
      }
    }
  }
  return declarations;
}

Declarations read_declarations(const syntax::Query& query, const syntax::Tree& tree,
                               std::initializer_list<std::string_view> kinds) {
  // One search over the stretch, instead of one per node: a search has a
  // cost of its own.
  const std::optional<syntax::Query::Bounds> stretch = declaration_stretch(tree, kinds);
  if (!stretch) return {};
  return take_declarations(query.matches(tree, tree.root(), *stretch), tree);
}

std::vector<syntax::Match> find_declarations(const syntax::Tree& tree, std::initializer_list<std::string_view> kinds,
                                             std::span<const DeclarationShape> shapes) {
  std::vector<syntax::Match> matches;
  const std::optional<syntax::Query::Bounds> stretch = declaration_stretch(tree, kinds);
  if (!stretch) return matches;
  // A node is entered only where a match may start in it or at it; a match
  // is complete at its child, so it is taken there, in the order a search
  // completes its matches.
  syntax::walk_preorder_with_ancestors(tree, tree.root(), [&](TSNode node, std::span<const TSNode> ancestors) {
    const std::size_t depth = ancestors.size();
    if (depth > 0 && depth - 1 <= stretch->max_start_depth) {
      const TSNode parent = ancestors.back();
      const TSSymbol parent_symbol = ts_node_symbol(parent);
      const TSSymbol symbol = ts_node_symbol(node);
      for (std::size_t i = 0; i < shapes.size(); ++i) {
        if (shapes[i].parent == parent_symbol && shapes[i].child == symbol) {
          matches.push_back(syntax::Match{static_cast<uint32_t>(i), {syntax::Capture{"name", node}}});
        }
      }
    }
    return depth <= stretch->max_start_depth && starts_in(node, depth > 0 ? &ancestors.back() : nullptr, *stretch);
  });
  return matches;
}

std::string import_item(std::string_view import) {
  const std::size_t dot = import.rfind('.');
  if (dot == std::string_view::npos) return "";
  const std::string_view last = import.substr(dot + 1);
  if (last.empty()) return "";
  const text::Decoded first = text::decode(last, 0);
  return first.valid && text::is_uppercase(first.code_point) ? std::string(last) : std::string();
}

std::optional<DependencyReference> resolve_import(std::string_view import, const ImportContext& context) {
  // The platform's packages are its own unless a module of the workspace
  // declares one of them (java.x.SpyAPI, built beside the code using it):
  // then an import a module owns is that module's, the rest the platform's.
  bool platform = false;
  for (std::string_view prefix : context.platform_prefixes) {
    if (!import.starts_with(prefix)) continue;
    if (!context.owners.declares_below(prefix.substr(0, prefix.size() - 1))) return std::nullopt;
    platform = true;
    break;
  }
  if (const std::optional<std::string_view> owner =
          context.owners.owner_of(import, PackageOwners::Form::Import, context.importer)) {
    return DependencyReference(std::string(*owner), text::replace_all(import, ".", "::"), import_item(import));
  }
  if (platform) return std::nullopt;
  if (!context.include_external) return std::nullopt;
  for (const std::string& declared : context.declared_externals) {
    std::string dotted = declared;
    std::replace(dotted.begin(), dotted.end(), ':', '.');
    std::replace(dotted.begin(), dotted.end(), '-', '.');
    if (import.find(dotted) != std::string_view::npos) {
      return DependencyReference("", std::nullopt, import_item(import));
    }
  }
  return std::nullopt;
}

std::vector<DependencyReference> resolve_imports(const NameSet& imports, const ImportContext& context,
                                                 const ImportSites* sites, std::string_view file) {
  std::vector<DependencyReference> references;
  for (const std::string& import : imports) {
    std::optional<DependencyReference> reference = resolve_import(import, context);
    if (!reference) continue;
    if (sites != nullptr) {
      if (std::optional<core::SourceLocation> location = site_location(*sites, import, file)) {
        reference->location = std::move(*location);
      }
    }
    references.push_back(std::move(*reference));
  }
  return references;
}

std::vector<DependencyReference> resolve_statements(std::span<const ImportStatement> statements,
                                                    const ImportContext& context, std::string_view file) {
  std::vector<const ImportStatement*> ordered;
  ordered.reserve(statements.size());
  for (const ImportStatement& statement : statements) ordered.push_back(&statement);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const ImportStatement* a, const ImportStatement* b) { return a->name < b->name; });
  std::vector<DependencyReference> references;
  for (const ImportStatement* statement : ordered) {
    std::optional<DependencyReference> reference = resolve_import(statement->name, context);
    if (!reference) continue;
    if (!statement->wildcard) {
      const std::size_t dot = statement->name.rfind('.');
      if (dot != std::string::npos) reference->item = statement->name.substr(dot + 1);
    }
    reference->location = core::SourceLocation{std::string(file), statement->site.line, statement->site.statement};
    references.push_back(std::move(*reference));
  }
  return references;
}

namespace {

// The words of a Java or Kotlin source outside comments, strings,
// character literals and package and import statements, each with its
// line and whether a "." stands before it.
class SourceWords {
 public:
  explicit SourceWords(std::string_view source) : source_(source) {}

  struct Word {
    std::string_view text;
    std::size_t start = 0;
    std::uint64_t line = 1;
    bool qualified = false;
  };

  std::optional<Word> next() {
    while (at_ < source_.size()) {
      const char c = source_[at_];
      if (c == '\n') {
        ++line_;
        ++at_;
        line_start_ = true;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r') {
        ++at_;
        continue;
      }
      const bool first_on_line = std::exchange(line_start_, false);
      if (c == '/' && peek(1) == '/') {
        skip_to_line_end();
      } else if (c == '/' && peek(1) == '*') {
        skip_block_comment();
      } else if (c == '"') {
        skip_string();
        last_ = '"';
      } else if (c == '\'') {
        skip_character();
        last_ = '\'';
      } else if (c == '`') {
        const std::size_t end = source_.find('`', at_ + 1);
        if (end == std::string_view::npos || source_.substr(at_, end - at_).find('\n') != std::string_view::npos) {
          ++at_;
          continue;
        }
        Word word{source_.substr(at_ + 1, end - at_ - 1), at_, line_, last_ == '.'};
        at_ = end + 1;
        last_ = 'a';
        return word;
      } else if (starts_word(c)) {
        const std::size_t start = at_;
        while (at_ < source_.size() && continues_word(source_[at_])) ++at_;
        const std::string_view text = source_.substr(start, at_ - start);
        if (first_on_line && (text == "import" || text == "package")) {
          skip_to_line_end();
          continue;
        }
        Word word{text, start, line_, last_ == '.'};
        last_ = 'a';
        return word;
      } else {
        last_ = c;
        ++at_;
      }
    }
    return std::nullopt;
  }

 private:
  static bool starts_word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
  }
  static bool continues_word(char c) { return starts_word(c) || (c >= '0' && c <= '9'); }
  char peek(std::size_t ahead) const { return at_ + ahead < source_.size() ? source_[at_ + ahead] : '\0'; }

  void skip_to_line_end() {
    const std::size_t end = source_.find('\n', at_);
    at_ = end == std::string_view::npos ? source_.size() : end;
  }
  void advance_over(std::size_t end) {
    for (std::size_t i = at_; i < end && i < source_.size(); ++i) {
      if (source_[i] == '\n') ++line_;
    }
    at_ = std::min(end, source_.size());
  }
  // Kotlin's block comments nest; Java's cannot hold "/*" without ending
  // at the first "*/" anyway.
  void skip_block_comment() {
    std::size_t depth = 0;
    std::size_t i = at_;
    while (i < source_.size()) {
      if (source_[i] == '/' && i + 1 < source_.size() && source_[i + 1] == '*') {
        ++depth;
        i += 2;
      } else if (source_[i] == '*' && i + 1 < source_.size() && source_[i + 1] == '/') {
        i += 2;
        if (--depth == 0) break;
      } else {
        ++i;
      }
    }
    advance_over(i);
  }
  // A string or text block; a name in a Kotlin template is passed over
  // with it, as a string names nothing for Java.
  void skip_string() {
    if (peek(1) == '"' && peek(2) == '"') {
      const std::size_t end = source_.find("\"\"\"", at_ + 3);
      advance_over(end == std::string_view::npos ? source_.size() : end + 3);
      return;
    }
    std::size_t i = at_ + 1;
    while (i < source_.size() && source_[i] != '"' && source_[i] != '\n') i += source_[i] == '\\' ? 2 : 1;
    advance_over(i < source_.size() && source_[i] == '"' ? i + 1 : i);
  }
  void skip_character() {
    std::size_t i = at_ + 1;
    while (i < source_.size() && source_[i] != '\'' && source_[i] != '\n') i += source_[i] == '\\' ? 2 : 1;
    advance_over(i < source_.size() && source_[i] == '\'' ? i + 1 : i);
  }

  std::string_view source_;
  std::size_t at_ = 0;
  std::uint64_t line_ = 1;
  bool line_start_ = true;
  char last_ = 0;
};

std::string_view line_around(std::string_view source, std::size_t at) {
  const std::size_t begin = source.rfind('\n', at);
  const std::size_t from = begin == std::string_view::npos ? 0 : begin + 1;
  const std::size_t end = source.find('\n', at);
  return text::trim(source.substr(from, end == std::string_view::npos ? end : end - from));
}

}  // namespace

std::vector<DependencyReference> same_package_uses(std::string_view source, std::string_view package,
                                                   std::span<const std::pair<std::string, std::string_view>> names,
                                                   std::string_view file) {
  std::vector<DependencyReference> references;
  if (names.empty()) return references;
  std::map<std::string_view, std::string_view, std::less<>> wanted;
  for (const auto& [name, owner] : names) wanted.emplace(name, owner);
  std::map<std::string_view, core::SourceLocation, std::less<>> first_use;
  SourceWords words(source);
  while (first_use.size() < wanted.size()) {
    const std::optional<SourceWords::Word> word = words.next();
    if (!word) break;
    if (word->qualified || !wanted.contains(word->text) || first_use.contains(word->text)) continue;
    first_use.emplace(word->text,
                      core::SourceLocation{std::string(file), word->line, line_around(source, word->start)});
  }
  for (auto& [name, location] : first_use) {
    DependencyReference reference(std::string(wanted.find(name)->second),
                                  text::replace_all(package, ".", "::") + "::" + std::string(name), std::string(name));
    reference.location = std::move(location);
    references.push_back(std::move(reference));
  }
  return references;
}

BuildingBlock& PackageChains::chain(std::string_view package) {
  std::vector<BuildingBlock>* siblings = &blocks_;
  BuildingBlock* block = nullptr;
  for (std::size_t start = 0;;) {
    const std::size_t dot = package.find('.', start);
    const std::size_t end = dot == std::string_view::npos ? package.size() : dot;
    const std::string_view prefix = package.substr(0, end);
    auto place = places_.find(prefix);
    if (place == places_.end()) {
      siblings->push_back(BuildingBlock::with_path(std::string(package.substr(start, end - start)),
                                                   path_of_(block, prefix), core::BuildingBlockKind::Package,
                                                   language_));
      place = places_.emplace(std::string(prefix), siblings->size() - 1).first;
    }
    block = &(*siblings)[place->second];
    if (dot == std::string_view::npos) return *block;
    siblings = &block->children;
    start = dot + 1;
  }
}

std::uint64_t sum_line_counts(std::vector<BuildingBlock>& blocks) {
  std::uint64_t total = 0;
  for (BuildingBlock& block : blocks) {
    if (!block.children.empty()) block.loc = block.loc.value_or(0) + sum_line_counts(block.children);
    total += block.loc.value_or(0);
  }
  return total;
}

void append_module_references(BuildingBlock& module) {
  NameSet packages;
  collect_module_packages(module.children, module.name, packages);
  NameSet named;
  for (const DependencyReference& reference : module.dependencies) named.insert(reference.package);
  for (const std::string& package : packages) {
    if (!named.contains(package)) module.dependencies.push_back(DependencyReference::external(package, package));
  }
}

// Adds to the sources of a Gradle module the folders the plugins and
// helpers it applies give it (ConventionPlugins::source_roots), each file
// once: test code only where tests are scanned. `chosen_by_code` gets where
// a configure(...) of projects chosen by code gave some.
support::Status add_convention_sources(const stdfs::path& directory, const stdfs::path& root, std::string_view script,
                                       const ConventionPlugins& plugins, const ScanConfig& config,
                                       const RootBoundary& boundary, ModuleSources& sources,
                                       std::vector<std::string>& chosen_by_code) {
  const support::TreeListing& listing = *config.listing;
  if (listing.exists(directory / "pom.xml")) return {};
  ConventionPlugins::Roots found = plugins.source_roots(directory, root, script, listing);
  const std::vector<SourceRoot>& roots = found.roots;
  if (roots.empty()) return {};
  chosen_by_code = std::move(found.chosen_by_code);
  std::unordered_set<std::string> held;
  for (const stdfs::path& file : sources.main) held.insert(file.native());
  for (const std::vector<stdfs::path>& group : sources.tests) {
    for (const stdfs::path& file : group) held.insert(file.native());
  }
  for (const SourceRoot& root : roots) {
    if (root.test && (!config.include_tests || sources.tests.empty())) continue;
    if (boundary.outside(root.directory)) continue;
    Result<std::vector<stdfs::path>> files = collect_source_files(root.directory, kSourceExtensions, config, boundary);
    if (!files) return files.take_error();
    std::vector<stdfs::path>& into = root.test ? sources.tests.front() : sources.main;
    for (stdfs::path& file : *files) {
      if (held.insert(file.native()).second) into.push_back(std::move(file));
    }
  }
  return {};
}

// Tells in one WARN line of the files of the language's own extension below
// the modules' directories that no module's sources hold and no other
// module's directory holds either: sources the build reads from where the
// scan could not follow it. Grouped by their first two folders below their
// module, the largest places first.
void warn_unread_sources(const std::vector<BuildingBlock>& modules, const std::vector<const stdfs::path*>& directories,
                         const std::vector<const ModuleSources*>& sources, const stdfs::path& root,
                         const ScanConfig& config) {
  if (modules.empty() || directories.size() != modules.size()) return;
  const core::Language language = modules.front().language;
  const std::string_view extension = language == core::Language::Kotlin ? ".kt" : ".java";
  std::unordered_set<std::string> read;
  std::unordered_set<std::string> module_directories;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    if (directories[i] != nullptr) module_directories.insert(directories[i]->lexically_normal().native());
    if (sources[i] == nullptr) continue;
    for (const stdfs::path& file : sources[i]->main) read.insert(file.lexically_normal().native());
    for (const std::vector<stdfs::path>& group : sources[i]->tests) {
      for (const stdfs::path& file : group) read.insert(file.lexically_normal().native());
    }
  }
  const support::TreeListing& listing = *config.listing;
  const auto another_build = [&](const stdfs::path& directory) {
    for (std::string_view name : {"build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts", "pom.xml"}) {
      if (listing.exists(directory / name)) return true;
    }
    return false;
  };
  std::map<std::string, std::size_t, std::less<>> places;
  std::size_t total = 0;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    if (directories[i] == nullptr || sources[i] == nullptr) continue;
    const stdfs::path top = directories[i]->lexically_normal();
    struct Pending {
      stdfs::path path;
      std::string below;  // its first two folders below the module
      std::size_t depth;
    };
    std::vector<Pending> pending{{top, "", 0}};
    while (!pending.empty()) {
      Pending at = std::move(pending.back());
      pending.pop_back();
      const support::DirectoryListing entries = listing.list(at.path);
      for (const support::ListedEntry& entry : entries->entries) {
        if (entry.is_link || contract::should_exclude_anywhere(entry.name)) continue;
        stdfs::path path = at.path / entry.name;
        if (entry.is_directory()) {
          if (at.depth == 0 && contract::should_exclude_directory(entry.name)) continue;
          // Another module's, another build's (a test fixture project with
          // a build file of its own), or resources.
          if (entry.name == "buildSrc" || entry.name == "resources" || module_directories.contains(path.native()) ||
              contract::matches_ignore_entries(path, config.ignore_paths) || another_build(path)) {
            continue;
          }
          std::string below = at.depth < 2 ? (at.below.empty() ? entry.name : at.below + "/" + entry.name) : at.below;
          pending.push_back({std::move(path), std::move(below), at.depth + 1});
        } else if (entry.is_file() && entry.name.ends_with(extension) && !read.contains(path.native())) {
          const std::string place = source_path_text(at.below.empty() ? top : top / at.below, root, true);
          ++places[place.empty() ? std::string(".") : place];
          ++total;
        }
      }
    }
  }
  if (total == 0) return;
  std::vector<std::pair<std::string, std::size_t>> ordered(places.begin(), places.end());
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> shown;
  for (std::size_t k = 0; k < ordered.size() && k < 5; ++k) {
    shown.push_back(fmt::format("{} ({})", ordered[k].first, ordered[k].second));
  }
  if (ordered.size() > 5) shown.emplace_back("…");
  config.warnings->warn("", "{} {} files below modules lie in no source set the scan could read: {}", total,
                        core::display_name(language), text::join(shown, ", "));
}

// The project dependencies a test configuration of the build script
// declares (kind Test, test-only: Gradle leaves them out of its cycles, and
// so does the model), each module once, at its first declaration.
template <typename ProjectModule, typename AccessorModule>
std::vector<DependencyReference> test_declarations(const BuildFacts& build, const ProjectModule& project_module,
                                                   const AccessorModule& accessor_module) {
  std::vector<DependencyReference> out;
  if (build.script_file.empty()) return out;
  std::set<std::string_view, std::less<>> seen;
  for (const BuildFacts::DeclaredProject& project : build.declared_projects) {
    if (!project.test) continue;
    const std::optional<std::string_view> target =
        project.accessor ? accessor_module(project.written) : project_module(project.written);
    if (!target || !seen.insert(*target).second) continue;
    out.push_back(DependencyReference::declared(std::string(*target),
                                                core::SourceLocation{build.script_file, project.line, {}},
                                                core::DeclarationKind::Test, true));
  }
  return out;
}

// Gives `module` its declared dependencies on the other modules of the
// build, each once, at its first declaration: the project(...) calls and
// accessors of main code of its build script and its pom's dependencies, of
// every scope (Maven refuses every reactor cycle), main scopes first. A
// manifest dependency the block holds already under the name it was written
// with takes the module's name and the declaration in its place; the others
// come after.
template <typename ArtifactModule, typename ProjectModule, typename AccessorModule>
void record_declarations(BuildingBlock& module, const BuildFacts& build, const ArtifactModule& artifact_module,
                         const ProjectModule& project_module, const AccessorModule& accessor_module) {
  std::vector<std::pair<std::string, DependencyReference>> declared;  // (as written, reference)
  std::set<std::string_view, std::less<>> seen{module.name};
  const auto add = [&](std::optional<std::string_view> target, std::string written, const std::string& file,
                       std::uint64_t line, core::DeclarationKind kind) {
    if (!target || !seen.insert(*target).second) return;
    declared.emplace_back(std::move(written),
                          DependencyReference::declared(std::string(*target), core::SourceLocation{file, line, {}}, kind));
  };
  for (const BuildFacts::DeclaredProject& project : build.declared_projects) {
    if (project.test || build.script_file.empty()) continue;
    add(project.accessor ? accessor_module(project.written) : project_module(project.written), project.written,
        build.script_file, project.line, core::DeclarationKind::Normal);
  }
  // A module the pom declares in a main scope and (a test-jar) in test
  // scope is one main code sees.
  for (const bool test : {false, true}) {
    if (!build.pom) break;
    for (const DeclaredArtifact& artifact : build.pom->declared) {
      if (artifact.test != test) continue;
      add(artifact_module(artifact), artifact.group + ":" + artifact.artifact, artifact.file, artifact.line,
          test ? core::DeclarationKind::Test : core::DeclarationKind::Normal);
    }
  }
  std::vector<bool> placed(declared.size(), false);
  for (DependencyReference& held : module.dependencies) {
    if (held.module_path) continue;
    for (std::size_t k = 0; k < declared.size(); ++k) {
      if (placed[k] || (held.package != declared[k].first && held.package != declared[k].second.package)) continue;
      held = declared[k].second;
      placed[k] = true;
      break;
    }
  }
  // Two names of one module are one dependency.
  std::erase_if(module.dependencies, [&, kept = std::set<std::string, std::less<>>()](const DependencyReference& held) mutable {
    return !held.module_path && !kept.insert(held.package).second;
  });
  for (std::size_t k = 0; k < declared.size(); ++k) {
    if (!placed[k]) module.dependencies.push_back(std::move(declared[k].second));
  }
}

// Whether code of `block` or below outside test code names `package`.
bool main_code_names(const BuildingBlock& block, std::string_view package) {
  for (const DependencyReference& reference : block.dependencies) {
    if (reference.module_path && !reference.test_only && reference.package == package) return true;
  }
  return std::any_of(block.children.begin(), block.children.end(),
                     [&](const BuildingBlock& child) { return main_code_names(child, package); });
}

// Gives the scanned `module` the `test_declared` dependencies
// (test_declarations) of modules neither a main declaration nor main code
// names: the module's own reference to it, where its test code names it,
// becomes the declared one in place; otherwise it is appended.
void record_test_declarations(BuildingBlock& module, std::vector<DependencyReference> test_declared) {
  for (DependencyReference& test : test_declared) {
    const auto held = std::find_if(module.dependencies.begin(), module.dependencies.end(),
                                   [&](const DependencyReference& reference) {
                                     return !reference.module_path && reference.package == test.package;
                                   });
    if (held == module.dependencies.end()) {
      module.dependencies.push_back(std::move(test));
    } else if (!held->declaration &&
               std::none_of(module.children.begin(), module.children.end(),
                            [&](const BuildingBlock& child) { return main_code_names(child, test.package); })) {
      *held = std::move(test);
    }
  }
}

ScanResult scan_modules(std::vector<BuildingBlock> modules, const stdfs::path& root, const ScanConfig& config,
                        const ModuleRules& rules) {
  return scan_modules(found_blocks<ModuleFacts>(std::move(modules)), root, config, rules);
}

ScanResult scan_modules(std::vector<FoundModule> found, const stdfs::path& root, const ScanConfig& config,
                        const ModuleRules& rules) {
  std::vector<BuildingBlock> modules;
  std::vector<std::optional<BuildScript>> scripts;
  std::vector<bool> dependencies_only;
  std::vector<std::string> root_blocks;
  modules.reserve(found.size());
  scripts.reserve(found.size());
  for (FoundModule& one : found) {
    modules.push_back(std::move(one.block));
    scripts.push_back(std::move(one.facts.script));
    dependencies_only.push_back(one.facts.for_dependencies_only);
    root_blocks.push_back(std::move(one.facts.root_block));
  }
  Result<ModuleDirectories> directories = find_module_directories(root, modules, rules.is_module_directory, config);
  if (!directories) return directories.take_error();

  // The build scripts discovery left unparsed are parsed on the pool, the
  // largest first, beside the listing and parsing of the source files.
  std::vector<std::size_t> with_script;
  std::vector<std::uintmax_t> script_sizes;
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    if (!scripts[i] || !rules.script_dependencies) continue;
    with_script.push_back(i);
    script_sizes.push_back(scripts[i]->text.size());
  }
  std::vector<std::vector<std::string>> script_dependencies;
  tbb::task_group script_parses;
  if (!with_script.empty()) {
    script_parses.run([&] {
      script_dependencies =
          support::pool::parallel_map_largest_first(with_script, script_sizes, [&](std::size_t i) {
            return rules.script_dependencies(scripts[i]->text, scripts[i]->file);
          });
    });
  }

  // What the build's own plugins and helpers add: dependencies, and source
  // folders.
  const ConventionPlugins plugins = ConventionPlugins::read(root, config);

  // Each module's files are listed on the work pool, with the sizes their
  // memory turns count; then every file of every module is read and parsed
  // on the pool, the largest first, so that a large file does not start
  // last and keep the others waiting at the end.
  const RootBoundary boundary(root);
  struct ListedModule {
    ModuleSources sources;
    std::vector<std::uintmax_t> sizes;  // main files, then each test group's
    BuildFacts build;
    std::vector<std::string> chosen_by_code;  // where configure(...) by code gave source folders
  };
  std::vector<std::size_t> indices(modules.size());
  std::iota(indices.begin(), indices.end(), std::size_t{0});
  Result<std::vector<ListedModule>> listed =
      support::pool::try_parallel_map(indices, [&](std::size_t i) -> Result<ListedModule> {
        const stdfs::path* directory = module_directory(*directories, modules[i]);
        if (directory == nullptr) return ListedModule{};
        if (dependencies_only[i]) {
          return ListedModule{{}, {}, read_build_facts(*directory, nullptr, root, *config.listing), {}};
        }
        Result<ModuleSources> sources = rules.collect_sources(*directory, config, boundary);
        if (!sources) return sources.take_error();
        ListedModule module{std::move(*sources), {}, {}, {}};
        module.build =
            read_build_facts(*directory, scripts[i] ? &scripts[i]->text : nullptr, root, *config.listing,
                             scripts[i] ? &scripts[i]->file : nullptr);
        const std::string* script = scripts[i] ? &scripts[i]->text : module.build.script_text.get();
        if (support::Status added = add_convention_sources(*directory, root, script ? *script : std::string_view(),
                                                           plugins, config, boundary, module.sources,
                                                           module.chosen_by_code);
            !added) {
          return added.take_error();
        }
        if (!root_blocks[i].empty()) add_root_block_facts(*directory, root_blocks[i], root, *config.listing, module.build);
        read_generated_packages(*directory, scripts[i] ? &scripts[i]->text : module.build.script_text.get(), root,
                                config, boundary, module.build);
        for (const stdfs::path& file : module.sources.main) module.sizes.push_back(syntax::source_size(file));
        for (const std::vector<stdfs::path>& group : module.sources.tests) {
          for (const stdfs::path& file : group) module.sizes.push_back(syntax::source_size(file));
        }
        return module;
      });
  if (!listed) {
    script_parses.wait();
    return listed.take_error();
  }

  {
    std::vector<const stdfs::path*> module_directories;
    std::vector<const ModuleSources*> module_sources;
    for (std::size_t i = 0; i < modules.size(); ++i) {
      module_directories.push_back(module_directory(*directories, modules[i]));
      module_sources.push_back(dependencies_only[i] ? nullptr : &(*listed)[i].sources);
    }
    warn_unread_sources(modules, module_directories, module_sources, root, config);
    std::size_t chosen = 0;
    std::set<std::string, std::less<>> places;
    for (const ListedModule& module : *listed) {
      if (module.chosen_by_code.empty()) continue;
      ++chosen;
      places.insert(module.chosen_by_code.begin(), module.chosen_by_code.end());
    }
    if (chosen > 0) {
      support::log::info(
          "{} Gradle modules take source folders a build gives to projects it chooses by code, taken as every "
          "subproject: {}",
          chosen,
          text::escape_controls(text::join(std::vector<std::string>(places.begin(), places.end()), ", "), false));
    }
  }

  // One flat list of all files, module by module, main files then each
  // test group's.
  std::vector<const stdfs::path*> files;
  std::vector<const stdfs::path*> file_modules;  // each file's module directory
  std::vector<std::uintmax_t> sizes;
  std::vector<ModulePlan> plans(modules.size());
  auto add = [&](const std::vector<stdfs::path>& group, const stdfs::path* directory) {
    Slice slice{files.size(), files.size() + group.size()};
    for (const stdfs::path& file : group) {
      files.push_back(&file);
      file_modules.push_back(directory);
    }
    return slice;
  };
  for (std::size_t i = 0; i < modules.size(); ++i) {
    ListedModule& module = (*listed)[i];
    plans[i].directory = module_directory(*directories, modules[i]);
    plans[i].main = add(module.sources.main, plans[i].directory);
    for (const std::vector<stdfs::path>& group : module.sources.tests) {
      plans[i].tests.push_back(add(group, plans[i].directory));
    }
    sizes.insert(sizes.end(), module.sizes.begin(), module.sizes.end());
  }
  std::vector<std::size_t> file_indices(files.size());
  std::iota(file_indices.begin(), file_indices.end(), std::size_t{0});
  std::vector<std::optional<SourceFile>> parsed =
      support::pool::parallel_map_largest_first(file_indices, sizes, [&](std::size_t f) -> std::optional<SourceFile> {
        const stdfs::path& file = *files[f];
        const syntax::SourceTurn turn(sizes[f]);
        std::optional<std::string> source = read_source_text(file, config);
        if (!source) return std::nullopt;
        std::optional<SourceFile> parsed_file = parse_source_file(*source, file, config.parse_time_limit);
        if (!parsed_file) return std::nullopt;
        const std::string_view package = parsed_file->declarations.package;
        if (static_cast<std::size_t>(std::count(package.begin(), package.end(), '.')) >= kMaxPackageSegments) {
          const std::string shown = paths::to_text(file);
          config.warnings->warn(shown, "Skipping {}: package name of more than {} segments", shown,
                                kMaxPackageSegments);
          return std::nullopt;
        }
        parsed_file->name = file_stem_text(file);
        parsed_file->file = source_path_text(file, root, true);
        parsed_file->path = path_below_module(file, *file_modules[f]);
        return parsed_file;
      });

  // A .kt and a .java file of one stem in one folder (top-level functions
  // beside a class of that name) keep their extensions, so that no two
  // blocks share a path or a name.
  for (std::size_t i = 0; i < modules.size(); ++i) {
    std::map<std::string_view, std::vector<std::size_t>, std::less<>> by_path;
    const auto gather = [&](Slice slice) {
      for (std::size_t f = slice.begin; f < slice.end; ++f) {
        if (parsed[f]) by_path[parsed[f]->path].push_back(f);
      }
    };
    gather(plans[i].main);
    for (Slice slice : plans[i].tests) gather(slice);
    std::vector<std::size_t> twins;
    for (const auto& [path, holders] : by_path) {
      if (holders.size() > 1) twins.insert(twins.end(), holders.begin(), holders.end());
    }
    for (const std::size_t f : twins) {
      parsed[f]->path = module_relative_path(*files[f], *file_modules[f]);
      parsed[f]->name = support::text::lossy_utf8(files[f]->filename().native());
    }
  }

  script_parses.wait();
  for (std::size_t k = 0; k < with_script.size(); ++k) {
    add_gradle_dependencies(modules[with_script[k]], script_dependencies[k]);
  }

  // What each module's build file depends on: Gradle projects by name or
  // type-safe accessor, Maven modules by artifactId.
  // A project the settings renamed goes by its new path, and its old one
  // may be another's.
  const GradleProjectNames project_names = gradle_project_names(root, modules, *config.listing);
  const std::map<std::string, std::string, std::less<>>& renames = project_names.renames;
  std::map<std::string, std::string_view, std::less<>> renamed;  // new path -> module
  // Coordinates an included build publishes name its project.
  for (const auto& [coordinates, module] : project_names.coordinates) renamed.emplace(coordinates, module);
  for (const auto& [module, path] : renames) {
    if (const auto found = std::find_if(modules.begin(), modules.end(),
                                        [&](const BuildingBlock& block) { return block.name == module; });
        found != modules.end()) {
      renamed.emplace(path, found->name);
    }
  }
  std::map<std::string_view, std::string_view, std::less<>> by_artifact;
  std::map<std::string, std::string_view, std::less<>> by_accessor;
  std::map<std::string, std::vector<std::string_view>, std::less<>> accessor_holders;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    BuildingBlock& module = modules[i];
    const std::optional<PomArtifacts>& pom = (*listed)[i].build.pom;
    if (pom && !pom->artifact.empty()) {
      by_artifact.emplace(pom->artifact, module.name);
      module.build_names.push_back(pom->artifact);
      if (!pom->group.empty()) module.build_names.push_back(pom->group + ":" + pom->artifact);
    }
    const auto renamed_to = renames.find(module.name);
    const std::string& project = renamed_to == renames.end() ? module.name : renamed_to->second;
    by_accessor.emplace(accessor_key(project), module.name);
    if (!pom && !module.path.empty()) {
      accessor_holders[accessor_key(project)].push_back(module.name);
      // Its path, its name, and the path of its name alone that binds to
      // its folder where no project has that path (names a settings
      // helper computed).
      const std::string_view name = std::string_view(project).substr(project.rfind('/') + 1);
      module.build_names.push_back(":" + text::replace_all(project, "/", ":"));
      module.build_names.emplace_back(name);
      if (name.size() != project.size()) module.build_names.push_back(":" + std::string(name));
    }
  }
  // And, apart, what it depends on for its test code alone; and whether
  // its build read any dependency at all, and whether it computes some.
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> dependencies;
  std::vector<std::vector<std::string>> test_dependencies;
  std::vector<std::vector<DependencyReference>> tests_declared;
  std::vector<bool> builds_read;
  std::vector<bool> builds_computed;
  // What no single project answers to is told once, after the scan:
  // accessors that two projects give or none, and project paths that
  // several modules' folders are named by.
  std::set<std::string, std::less<>> unknown_accessors;
  std::set<std::string, std::less<>> shared_folders;
  const auto accessor_module = [&](std::string_view written) -> std::optional<std::string_view> {
    const std::string key = accessor_key(written);
    const auto holders = accessor_holders.find(key);
    if (holders != accessor_holders.end() && holders->second.size() > 1) {
      unknown_accessors.insert(fmt::format("projects.{} ({})", written, fmt::format("{}", fmt::join(holders->second, ", "))));
      return std::nullopt;
    }
    if (const auto found = by_accessor.find(key); found != by_accessor.end()) return found->second;
    // A project's property (projects.a.group, projects.a.dependencyProject)
    // names no dependency, yet no missing project either.
    for (std::string_view prefix = key; prefix.find('.') != std::string_view::npos;) {
      prefix = prefix.substr(0, prefix.rfind('.'));
      if (by_accessor.find(prefix) != by_accessor.end()) return std::nullopt;
    }
    unknown_accessors.insert(fmt::format("projects.{} (none)", written));
    return std::nullopt;
  };
  const auto add_accessors = [&](const std::vector<std::string>& written, std::vector<std::string>& named) {
    for (const std::string& one : written) {
      if (const std::optional<std::string_view> module = accessor_module(one)) named.emplace_back(*module);
    }
  };
  // A Maven dependency names the module of its groupId:artifactId; by its
  // artifactId alone only where its group is left to a property no pom of
  // the build defines.
  // A module whose pom gives no group (nor its parents) is named by its
  // artifactId alone.
  std::map<std::string, std::string_view, std::less<>> by_coordinates;
  std::set<std::string_view, std::less<>> grouped;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const std::optional<PomArtifacts>& pom = (*listed)[i].build.pom;
    if (pom && !pom->artifact.empty() && !pom->group.empty()) {
      by_coordinates.emplace(pom->group + ":" + pom->artifact, modules[i].name);
      grouped.insert(modules[i].name);
    }
  }
  const auto artifact_module = [&](const DeclaredArtifact& declared) -> std::optional<std::string_view> {
    if (const auto found = by_coordinates.find(declared.group + ":" + declared.artifact);
        found != by_coordinates.end()) {
      return found->second;
    }
    const auto found = by_artifact.find(declared.artifact);
    if (found == by_artifact.end()) return std::nullopt;
    if (declared.group.find("${") != std::string::npos || !grouped.contains(found->second)) return found->second;
    return std::nullopt;
  };
  const auto add_artifacts = [&](const PomArtifacts& pom, bool test, std::vector<std::string>& named) {
    for (const DeclaredArtifact& declared : pom.declared) {
      if (declared.test != test) continue;
      if (const std::optional<std::string_view> module = artifact_module(declared)) named.emplace_back(*module);
    }
  };
  // A Gradle project path names the project the settings give it, else the
  // module of that path; a single name that is neither, the one module
  // whose folder has that name (a settings helper that computed the path).
  std::map<std::string_view, std::string_view, std::less<>> by_name;
  std::map<std::string_view, std::vector<std::string_view>, std::less<>> by_folder;
  for (const BuildingBlock& module : modules) {
    by_name.emplace(module.name, module.name);
    const std::string_view folder = std::string_view(module.path).substr(module.path.rfind('/') + 1);
    if (!folder.empty()) by_folder[folder].push_back(module.name);
  }
  const auto project_module = [&](std::string_view written) -> std::optional<std::string_view> {
    if (const auto found = renamed.find(written); found != renamed.end()) return found->second;
    if (const auto found = by_name.find(written); found != by_name.end()) return found->second;
    const auto found = by_folder.find(written);
    if (found == by_folder.end() || written.find('/') != std::string_view::npos) return std::nullopt;
    if (found->second.size() == 1) return found->second.front();
    shared_folders.insert(fmt::format(":{} ({})", written, fmt::format("{}", fmt::join(found->second, ", "))));
    return std::nullopt;
  };
  const auto by_project_name = [&](std::vector<std::string>& named) {
    for (std::string& name : named) {
      if (const std::optional<std::string_view> module = project_module(name)) name = *module;
    }
  };
  // Whose test classes another module's tests see through a test-jar.
  std::set<std::string_view, std::less<>> test_jars;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    names.push_back(modules[i].name);
    std::vector<std::string>& named = dependencies.emplace_back();
    std::vector<std::string>& test_named = test_dependencies.emplace_back();
    for (const DependencyReference& dependency : modules[i].dependencies) named.push_back(dependency.package);
    const BuildFacts& build = (*listed)[i].build;
    const std::string* script = scripts[i] ? &scripts[i]->text : build.script_text.get();
    PluginDependencies from_plugins;
    if (script != nullptr) from_plugins = plugins.dependencies_of(*script);
    named.insert(named.end(), from_plugins.main.begin(), from_plugins.main.end());
    test_named.insert(test_named.end(), from_plugins.test.begin(), from_plugins.test.end());
    // The scanner may have left out of the block a project its build names
    // by another name (a renamed project).
    named.insert(named.end(), build.projects.begin(), build.projects.end());
    test_named.insert(test_named.end(), build.test_projects.begin(), build.test_projects.end());
    by_project_name(named);
    by_project_name(test_named);
    // Accessors and artifacts name modules already: a project renamed to
    // another's old name is no reason to move them.
    add_accessors(build.project_accessors, named);
    add_accessors(build.test_accessors, test_named);
    bool read = build.declares || !modules[i].dependencies.empty() || !build.project_accessors.empty() ||
                !from_plugins.empty();
    if (build.pom) {
      add_artifacts(*build.pom, false, named);
      add_artifacts(*build.pom, true, test_named);
      for (const DeclaredArtifact& declared : build.pom->declared) {
        if (!declared.test_jar) continue;
        if (const std::optional<std::string_view> module = artifact_module(declared)) {
          test_jars.insert(*module);
          test_named.emplace_back(*module);
        }
      }
      read = read || !build.pom->dependencies.empty() || !build.pom->test_dependencies.empty();
    }
    record_declarations(modules[i], build, artifact_module, project_module, accessor_module);
    tests_declared.push_back(test_declarations(build, project_module, accessor_module));
    builds_read.push_back(read);
    builds_computed.push_back(from_plugins.computed);
  }
  if (!unknown_accessors.empty()) {
    config.warnings->warn("", "{} Gradle project accessors name no single project of the build, and what they "
                              "declare is left out: {}",
                          unknown_accessors.size(), fmt::join(unknown_accessors, ", "));
  }
  if (!shared_folders.empty()) {
    config.warnings->warn("", "{} Gradle project paths name no project, and several module folders by their name, "
                              "so what they declare is left out: {}",
                          shared_folders.size(), fmt::join(shared_folders, ", "));
  }
  ModuleGraph graph = module_graph(names, dependencies);
  ModuleGraph test_graph = module_graph(names, test_dependencies);
  PackageOwners owners(std::move(names), std::move(graph), std::move(test_graph), std::move(builds_read),
                       std::move(builds_computed));
  auto declare = [&](Slice slice, std::size_t module, bool test) {
    for (std::size_t f = slice.begin; f < slice.end; ++f) {
      if (!parsed[f] || parsed[f]->declarations.package == "default") continue;
      const std::string& package = parsed[f]->declarations.package;
      // Test fixtures are the test code other modules' tests may see, and so
      // are the tests of a module whose test-jar another depends on.
      const bool fixtures =
          test && (parsed[f]->path.starts_with("src/testFixtures/") || test_jars.contains(modules[module].name));
      owners.declare(package, module, test, fixtures);
      for (const std::string& name : parsed[f]->top_level) owners.declare_name(package, name, module, test, fixtures);
    }
  };
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const BuildFacts& build = (*listed)[i].build;
    if (build.android_namespace) owners.declare_namespace(*build.android_namespace, i);
    for (const std::string& package : build.generated) owners.declare_generated(package, i);
    for (const std::string& package : build.test_generated) owners.declare_generated(package, i, true);
    declare(plans[i].main, i, false);
    for (Slice slice : plans[i].tests) declare(slice, i, true);
  }
  NameSet declared_externals;
  std::vector<std::string> block_names;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    if (dependencies_only[i]) continue;
    collect_dependency_names(std::span(&modules[i], 1), declared_externals);
    block_names.push_back(modules[i].name);
  }
  for (const std::string& name : block_names) declared_externals.erase(name);
  const ImportContext context{owners, declared_externals, config.include_external, {}};

  std::vector<BuildingBlock> scanned = support::pool::parallel_map(indices, [&](std::size_t i) {
    BuildingBlock module = std::move(modules[i]);
    const ModulePlan& plan = plans[i];
    if (plan.directory == nullptr || dependencies_only[i]) return module;
    const ImportingModule importer(owners, i);
    const ImportingModule test_importer(owners, i, true);
    // Names of its own package that a file uses without an import, where
    // another module in sight declares them.
    const auto find_uses = [&](Slice slice, const ImportingModule& seeing) {
      std::map<std::string, std::vector<std::pair<std::string, std::string_view>>, std::less<>> by_package;
      for (std::size_t f = slice.begin; f < slice.end; ++f) {
        if (!parsed[f] || parsed[f]->declarations.package == "default") continue;
        const std::string& package = parsed[f]->declarations.package;
        auto names = by_package.find(package);
        if (names == by_package.end()) names = by_package.emplace(package, owners.names_from_elsewhere(package, seeing)).first;
        if (names->second.empty()) continue;
        // A name the file imports or declares itself is not its package's.
        std::set<std::string_view, std::less<>> imported;
        for (const ImportStatement& statement : parsed[f]->declarations.statements) {
          if (!statement.wildcard) imported.insert(std::string_view(statement.name).substr(statement.name.rfind('.') + 1));
        }
        std::vector<std::pair<std::string, std::string_view>> wanted;
        for (const auto& named : names->second) {
          const bool shadowed =
              std::binary_search(parsed[f]->top_level.begin(), parsed[f]->top_level.end(), named.first) ||
              imported.contains(named.first);
          if (!shadowed) wanted.push_back(named);
        }
        if (wanted.empty()) continue;
        const std::optional<std::string> source = read_source_text(*files[f], config);
        if (source) parsed[f]->uses = same_package_uses(*source, package, wanted, parsed[f]->file);
      }
    };
    find_uses(plan.main, importer);
    for (Slice slice : plan.tests) find_uses(slice, test_importer);
    ParsedSources module_sources;
    module_sources.main = take_group(parsed, plan.main);
    for (Slice slice : plan.tests) module_sources.tests.push_back(take_group(parsed, slice));
    ImportContext module_context = context;
    module_context.importer = &importer;
    module_context.test_importer = &test_importer;
    const NameSet test_files = gradle_test_files(*plan.directory, module_sources, *config.listing);
    rules.assemble(module, *plan.directory, std::move(module_sources), module_context);
    mark_test_files(module, test_files);
    return module;
  });
  std::vector<BuildingBlock> kept;
  kept.reserve(scanned.size());
  for (std::size_t i = 0; i < scanned.size(); ++i) {
    if (dependencies_only[i]) continue;
    record_test_declarations(scanned[i], std::move(tests_declared[i]));
    kept.push_back(std::move(scanned[i]));
  }
  return kept;
}

}  // namespace quillbarrow::scanner::jvm
