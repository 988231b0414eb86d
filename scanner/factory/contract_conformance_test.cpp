// The golden scans of the nine languages against the shape scanner/contract.h
// states for each: which kinds stand at which level, which paths, line
// counts and dependencies they carry and in which order children come. A
// scanner change that breaks the shape fails here even when its golden file
// was rewritten to match.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/workspace_json.h"
#include "scanner/factory/scanner_factory.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/text.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::scanner {
namespace {

using core::BuildingBlock;
using core::BuildingBlockKind;
using core::Language;
using Kind = BuildingBlockKind;
using Blocks = std::vector<BuildingBlock>;
using Ancestors = std::span<const BuildingBlock* const>;

// --- paths and sums ---------------------------------------------------------------

std::string join(std::string_view base, std::string_view name) {
  return base.empty() ? std::string(name) : fmt::format("{}/{}", base, name);
}

// Whether `path` names something strictly below `base` ("" is the root).
bool lies_below(std::string_view path, std::string_view base) {
  if (base.empty()) return !path.empty();
  return path.size() > base.size() + 1 && path.starts_with(base) && path[base.size()] == '/';
}

// The rest of `path` below `base`; all of it when it does not lie below.
std::string_view rest_below(std::string_view path, std::string_view base) {
  if (base.empty() || !lies_below(path, base)) return path;
  return path.substr(base.size() + 1);
}

std::string_view last_component(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view directory_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Relative, "/"-separated, and without empty, "." or ".." components.
bool is_relative_form(std::string_view path) {
  if (path.empty() || path.find('\\') != std::string_view::npos) return false;
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view component = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    if (component.empty() || component == "." || component == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::uint64_t child_sum(const BuildingBlock& block) {
  std::uint64_t sum = 0;
  for (const BuildingBlock& child : block.children) sum += child.loc.value_or(0);
  return sum;
}

// The line counts of the childless blocks below `block`.
std::uint64_t leaf_total(const BuildingBlock& block) {
  if (block.children.empty()) return block.loc.value_or(0);
  std::uint64_t sum = 0;
  for (const BuildingBlock& child : block.children) sum += leaf_total(child);
  return sum;
}

std::optional<std::uint64_t> unless_zero(std::uint64_t count) {
  return count == 0 ? std::nullopt : std::optional<std::uint64_t>(count);
}

// --- the check --------------------------------------------------------------------

std::string shown(const std::optional<std::uint64_t>& loc) { return loc ? std::to_string(*loc) : "none"; }

// The departures from the shape found in one scan, each naming its block.
class Report {
 public:
  void fail(const BuildingBlock& block, std::string what) {
    problems_.push_back(fmt::format("{} {} \"{}\": {}", core::kind_name(block.kind), block.name, block.path, what));
  }
  void expect_path(const BuildingBlock& block, std::string_view expected) {
    if (block.path != expected) fail(block, fmt::format("path, expected \"{}\"", expected));
  }
  void expect_below(const BuildingBlock& block, std::string_view base) {
    if (!lies_below(block.path, base)) fail(block, fmt::format("path does not lie below \"{}\"", base));
  }
  void expect_loc(const BuildingBlock& block, const std::optional<std::uint64_t>& expected) {
    if (block.loc != expected) {
      fail(block, fmt::format("line count {}, expected {}", shown(block.loc), shown(expected)));
    }
  }
  void expect_some_loc(const BuildingBlock& block) {
    if (!block.loc) fail(block, "no line count");
  }
  // Children ordered by `key`, strictly unless equal keys are allowed.
  template <typename Key>
  void expect_order(const BuildingBlock& parent, std::span<const BuildingBlock* const> children, Key key,
                    bool strictly = true) {
    for (std::size_t i = 1; i < children.size(); ++i) {
      const auto before = key(*children[i - 1]);
      const auto after = key(*children[i]);
      if (after < before || (strictly && !(before < after))) {
        fail(parent,
             fmt::format("children out of order: \"{}\" before \"{}\"", children[i - 1]->name, children[i]->name));
      }
    }
  }
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  std::vector<std::string> problems_;
};

std::vector<const BuildingBlock*> children_of(const BuildingBlock& block, std::optional<Kind> kind = std::nullopt) {
  std::vector<const BuildingBlock*> out;
  for (const BuildingBlock& child : block.children) {
    if (!kind || child.kind == *kind) out.push_back(&child);
  }
  return out;
}

// Children of the one kind come before those of the other.
void expect_kind_first(Report& report, const BuildingBlock& parent, Kind first) {
  bool other_seen = false;
  for (const BuildingBlock& child : parent.children) {
    if (child.kind != first) {
      other_seen = true;
    } else if (other_seen) {
      report.fail(parent, fmt::format("child \"{}\" after a block of another kind", child.name));
    }
  }
}

auto by_name = [](const BuildingBlock& block) { return std::string_view(block.name); };
auto by_path = [](const BuildingBlock& block) { return std::string_view(block.path); };

// What one language's blocks are, as scanner/contract.h states it.
struct Shape {
  Language language;
  std::string_view workspace;  // the golden workspace below the source tree
  Kind top;
  // The kinds a block of each kind may have as children; a kind not listed
  // has none.
  std::vector<std::pair<Kind, std::vector<Kind>>> children;
  // Below the top level: whether every reference carries the location of
  // its import, in the file of its block, or none does.
  bool located = true;
  // Below the top level, only childless blocks (source files) carry
  // references, unless this is set.
  bool references_on_inner_blocks = false;
  // The language's own rules for one block (its path, line count and the
  // order of its children), given the blocks above it, the top first.
  std::function<void(const BuildingBlock& block, Ancestors ancestors, Report& report)> rules;
};

bool in_python_module_file(const BuildingBlock& block, Ancestors ancestors, std::string_view file);

// Whether a located reference's file is the one the block stands for: the
// block's own path (with the file's extension for Java and Kotlin, whose
// blocks are named without it), but for Python's modules, which all carry
// their package's path, and for blocks whose path names no file, which carry
// theirs in `source_file`.
bool in_block_file(const Shape& shape, const BuildingBlock& block, Ancestors ancestors, std::string_view file) {
  if (shape.language == Language::Python) return in_python_module_file(block, ancestors, file);
  if (shape.language == Language::Java) return file == block.path + ".java";
  if (shape.language == Language::Kotlin) return file == block.path + ".kt";
  if (!block.source_file.empty()) return file == block.source_file;
  return file == block.path;
}

void check_block(const Shape& shape, const BuildingBlock& block, std::vector<const BuildingBlock*>& ancestors,
                 Report& report) {
  if (block.language != shape.language) {
    report.fail(block, fmt::format("language {}, expected {}", core::key(block.language), core::key(shape.language)));
  }
  if (!block.path.empty() && !is_relative_form(block.path)) {
    report.fail(block, "path is not relative and \"/\"-separated");
  }
  if (ancestors.empty()) {
    if (block.kind != shape.top) {
      report.fail(block, fmt::format("top-level kind, expected {}", core::kind_name(shape.top)));
    }
    for (const core::DependencyReference& reference : block.dependencies) {
      if (reference.module_path || reference.location) {
        report.fail(block, fmt::format("a dependency on \"{}\" names a module or a location", reference.package));
      }
    }
  } else {
    if (!block.dependencies.empty() && !block.children.empty() && !shape.references_on_inner_blocks) {
      report.fail(block, "dependencies on a block with children");
    }
    for (const core::DependencyReference& reference : block.dependencies) {
      if (!shape.located) {
        if (reference.location) {
          report.fail(block, fmt::format("a dependency on \"{}\" has a location", reference.package));
        }
      } else if (!reference.location || reference.location->line == 0 ||
                 !in_block_file(shape, block, ancestors, reference.location->file)) {
        report.fail(block, fmt::format("a dependency on \"{}\" is not located in the block's file", reference.package));
      }
    }
  }
  const auto allowed = std::find_if(shape.children.begin(), shape.children.end(),
                                    [&](const auto& entry) { return entry.first == block.kind; });
  for (const BuildingBlock& child : block.children) {
    if (allowed == shape.children.end() ||
        std::find(allowed->second.begin(), allowed->second.end(), child.kind) == allowed->second.end()) {
      report.fail(child, fmt::format("a {} below a {}", core::kind_name(child.kind), core::kind_name(block.kind)));
    }
  }
  shape.rules(block, ancestors, report);
  ancestors.push_back(&block);
  for (const BuildingBlock& child : block.children) check_block(shape, child, ancestors, report);
  ancestors.pop_back();
}

std::vector<std::string> check_scan(const Shape& shape, const Blocks& blocks) {
  Report report;
  std::vector<const BuildingBlock*> ancestors;
  for (const BuildingBlock& block : blocks) check_block(shape, block, ancestors, report);
  return report.problems();
}

// --- the shapes, one per language -------------------------------------------------

void javascript_rules(const BuildingBlock& block, Ancestors ancestors, Report& report) {
  if (ancestors.empty()) {
    report.expect_loc(block, unless_zero(child_sum(block)));
    // The package's entries, a folded "src" directory's entries at its place.
    report.expect_order(block, children_of(block), [&](const BuildingBlock& child) {
      const std::string_view below = rest_below(child.path, block.path);
      return below.starts_with("src/") ? std::pair(std::string_view("src"), below.substr(4))
                                       : std::pair(below, std::string_view());
    });
    return;
  }
  const BuildingBlock& parent = *ancestors.back();
  const std::string_view package = ancestors.front()->path;
  const std::string_view directory = directory_of(block.path);
  if (parent.kind == Kind::Directory ? directory != parent.path
                                     : directory != package && directory != join(package, "src")) {
    report.fail(block, "path does not lie in its parent's directory");
  }
  if (block.kind == Kind::Directory) {
    if (last_component(block.path) != block.name) report.fail(block, "name is not the directory's");
    report.expect_loc(block, child_sum(block));
    report.expect_order(block, children_of(block),
                        [](const BuildingBlock& child) { return last_component(child.path); });
  } else {
    if (!last_component(block.path).starts_with(block.name + ".")) report.fail(block, "name is not the file's");
    report.expect_some_loc(block);
  }
}

bool is_php_file(std::string_view path) {
  const std::optional<std::string_view> extension = support::paths::extension(path);
  return extension && support::text::to_lower(*extension) == "php";
}

void php_rules(const BuildingBlock& block, Ancestors ancestors, Report& report) {
  if (ancestors.empty()) {
    report.expect_path(block, "");
    report.expect_loc(block, unless_zero(leaf_total(block)));
    report.expect_order(block, children_of(block), by_name);
    return;
  }
  report.expect_below(block, ancestors.back()->path);
  if (block.children.empty() && is_php_file(block.path)) report.expect_some_loc(block);
  // Below the top directories. The golden has no nested mappings, whose
  // merged modules would follow the sorted ones.
  if (ancestors.size() >= 2) report.expect_order(block, children_of(block), by_path);
}

// C# projects and Java modules: chains of Package blocks, one per segment of
// a namespace or package name, and a Class block per source file.
using TopPaths = std::function<std::vector<std::string>(const BuildingBlock& module, const BuildingBlock& top)>;

// A Java or Kotlin source file's block lies where its file does: below a
// source root (src/{set}/java, src/{set}/kotlin, or src itself) of its
// module, named by the file's stem.
void expect_source_file_path(const BuildingBlock& module, const BuildingBlock& block, Report& report) {
  const std::string root = join(module.path, "src");
  const std::string_view path = block.path;
  if (!path.starts_with(root + "/") || !path.ends_with("/" + block.name)) {
    report.fail(block, fmt::format("path, expected a file's path below \"{}\"", root));
  }
}

void class_tree_rules(const BuildingBlock& block, Ancestors ancestors, Report& report, const TopPaths& top_paths,
                      bool paths_of_files = false) {
  if (ancestors.empty()) {
    if (block.loc) report.expect_loc(block, child_sum(block));
    report.expect_order(block, children_of(block), by_name);
    return;
  }
  const BuildingBlock& parent = *ancestors.back();
  if (ancestors.size() == 1) {
    const std::vector<std::string> paths = top_paths(parent, block);
    if (std::find(paths.begin(), paths.end(), block.path) == paths.end()) {
      report.fail(block, fmt::format("path, expected \"{}\"", paths.front()));
    }
  } else if (paths_of_files && block.kind == Kind::Class) {
    expect_source_file_path(*ancestors.front(), block, report);
  } else {
    report.expect_path(block, join(parent.path, block.name));
  }
  if (block.kind == Kind::Class) {
    report.expect_some_loc(block);
    return;
  }
  report.expect_loc(block, child_sum(block));
  expect_kind_first(report, block, Kind::Class);
  // A class of the main and one of the test sources may share a name.
  report.expect_order(block, children_of(block, Kind::Class), by_name, false);
  report.expect_order(block, children_of(block, Kind::Package), by_name);
}

void csharp_rules(const BuildingBlock& block, Ancestors ancestors, Report& report) {
  class_tree_rules(block, ancestors, report, [](const BuildingBlock& project, const BuildingBlock& top) {
    return std::vector<std::string>{project.path == top.name ? top.name : join(project.path, top.name)};
  });
}

void java_rules(const BuildingBlock& block, Ancestors ancestors, Report& report) {
  class_tree_rules(block, ancestors, report, [](const BuildingBlock& module, const BuildingBlock& top) {
    return std::vector<std::string>{join(join(module.path, "src/main/java"), top.name),
                                    join(join(module.path, "src"), top.name)};
  }, true);
}

void kotlin_rules(const BuildingBlock& block, Ancestors ancestors, Report& report) {
  if (ancestors.empty()) {
    if (block.loc) report.expect_loc(block, child_sum(block));
    expect_kind_first(report, block, Kind::Package);
    report.expect_order(block, children_of(block, Kind::Package), by_name);
    std::vector<std::string_view> tests;
    for (const BuildingBlock* child : children_of(block, Kind::Directory)) tests.push_back(child->name);
    using Names = std::vector<std::string_view>;
    if (!tests.empty() && tests != Names{"test"} && tests != Names{"androidTest"} &&
        tests != Names{"test", "androidTest"}) {
      report.fail(block, "test directories other than test, then androidTest");
    }
    return;
  }
  const BuildingBlock& parent = *ancestors.back();
  if (block.kind == Kind::File) {
    expect_source_file_path(*ancestors.front(), block, report);
    report.expect_some_loc(block);
    return;
  }
  // A chain of packages starts at the module's path, below a test directory
  // too.
  report.expect_path(block, parent.kind == Kind::Package ? join(parent.path, block.name)
                                                         : join(ancestors.front()->path, block.name));
  report.expect_loc(block, child_sum(block));
  if (block.kind == Kind::Package) expect_kind_first(report, block, Kind::File);
  report.expect_order(block, children_of(block, Kind::Package), by_name);
}

// Go modules and Dart packages: a block of the files in the package's own
// directory, a Module per source directory, and File blocks.
void source_tree_rules(const BuildingBlock& block, Ancestors ancestors, Report& report, std::string_view extension) {
  if (block.kind != Kind::File) report.expect_loc(block, child_sum(block));
  if (ancestors.empty()) {
    std::vector<const BuildingBlock*> directories = children_of(block);
    if (!directories.empty() && directories.front()->path == block.path) {
      const BuildingBlock& root_files = *directories.front();
      if (root_files.name != block.name) report.fail(root_files, "root files not named after their package");
      for (const BuildingBlock& child : root_files.children) {
        if (child.kind != Kind::File) report.fail(child, "not a file among the root files");
      }
      directories.erase(directories.begin());
    }
    for (const BuildingBlock* directory : directories) {
      report.expect_path(*directory, join(block.path, directory->name));
    }
    report.expect_order(block, directories, by_path);
    return;
  }
  const BuildingBlock& parent = *ancestors.back();
  if (block.kind == Kind::File) {
    report.expect_path(block, join(parent.path, block.name + std::string(extension)));
    report.expect_some_loc(block);
    return;
  }
  if (parent.kind == Kind::Module) report.expect_path(block, join(parent.path, block.name));
  expect_kind_first(report, block, Kind::File);
  report.expect_order(block, children_of(block, Kind::File), by_name);
  report.expect_order(block, children_of(block, Kind::Module), by_path);
}

void go_rules(const BuildingBlock& block, Ancestors ancestors, Report& report) {
  source_tree_rules(block, ancestors, report, ".go");
}

void dart_rules(const BuildingBlock& block, Ancestors ancestors, Report& report) {
  source_tree_rules(block, ancestors, report, ".dart");
}

// A Python module's file lies below its package's directory, at the end of
// the names from the package down: app/api/views.py for the block views
// below api.
bool in_python_module_file(const BuildingBlock& block, Ancestors ancestors, std::string_view file) {
  std::string names;
  for (const BuildingBlock* above : ancestors.subspan(1)) names += above->name + "/";
  names += block.name + (block.name.ends_with(".pyi") ? "" : ".py");
  return lies_below(file, ancestors.front()->path) && (file == names || file.ends_with("/" + names));
}

void python_rules(const BuildingBlock& block, Ancestors ancestors, Report& report) {
  if (ancestors.empty()) {
    report.expect_loc(block, unless_zero(leaf_total(block)));
  } else {
    report.expect_path(block, ancestors.front()->path);
    if (block.children.empty()) {
      report.expect_some_loc(block);
    } else {
      // A directory counts the files directly in it.
      std::uint64_t files = 0;
      for (const BuildingBlock& child : block.children) files += child.children.empty() ? child.loc.value_or(0) : 0;
      report.expect_loc(block, files);
    }
  }
  for (const BuildingBlock& child : block.children) {
    if (child.name.empty() || child.name.find("::") != std::string::npos) {
      report.fail(child, "name is not its entry's own");
    }
  }
  // In byte order of the names of the entries they stand for.
  report.expect_order(block, children_of(block), [&](const BuildingBlock& child) {
    const bool source_file = child.children.empty() && !child.name.ends_with(".pyi");
    return child.name + (source_file ? ".py" : "");
  });
}

bool is_mod_rs(std::string_view path) { return last_component(path) == "mod.rs"; }

void rust_rules(const BuildingBlock& block, Ancestors ancestors, Report& report) {
  if (ancestors.empty()) {
    report.expect_loc(block, unless_zero(child_sum(block)));
    for (const BuildingBlock& child : block.children) report.expect_below(child, block.path);
    // Module files first, then module directories.
    report.expect_order(block, children_of(block), [](const BuildingBlock& child) {
      return std::pair(is_mod_rs(child.path), std::string_view(child.path));
    });
    return;
  }
  const BuildingBlock& parent = *ancestors.back();
  if (is_mod_rs(parent.path) && &parent.children.front() == &block) {
    // A mod.rs file's own block.
    if (block.name != "mod") report.fail(block, "a mod.rs module whose first child is not \"mod\"");
    report.expect_path(block, parent.path);
    report.expect_some_loc(block);
    if (!block.children.empty()) report.fail(block, "children below a mod.rs file's own block");
    return;
  }
  if (!block.loc && block.children.empty() && block.dependencies.empty()) {
    // A module met again on its own chain of declarations: a stub, its path
    // relative to the crate's source directory.
    const bool on_chain = std::any_of(ancestors.begin() + 1, ancestors.end(), [&](const BuildingBlock* above) {
      return above->path.ends_with("/" + block.path);
    });
    if (!on_chain) report.fail(block, "no line count, and no stub of a module above it");
    return;
  }
  if (ancestors.size() > 1) report.expect_below(block, directory_of(parent.path));
  if (is_mod_rs(block.path)) {
    if (!block.dependencies.empty()) report.fail(block, "dependencies on a mod.rs module");
    report.expect_loc(block, unless_zero(child_sum(block)));
    if (block.name != last_component(directory_of(block.path))) report.fail(block, "name is not the directory's");
  } else {
    if (!block.loc || *block.loc < child_sum(block)) report.fail(block, "line count below its children's");
    if (last_component(block.path) != block.name + ".rs") report.fail(block, "name is not the file's");
  }
}

using Children = std::vector<std::pair<Kind, std::vector<Kind>>>;

// In the order of core::Language.
const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {Language::Rust, "scanner/rust/testdata/workspace", Kind::Package,
       Children{{Kind::Package, {Kind::Module}}, {Kind::Module, {Kind::Module}}}, true, true, rust_rules},
      {Language::JavaScript, "scanner/javascript/testdata/golden", Kind::Package,
       Children{{Kind::Package, {Kind::Directory, Kind::Module}}, {Kind::Directory, {Kind::Directory, Kind::Module}}},
       true, false, javascript_rules},
      {Language::Php, "scanner/php/testdata/blog", Kind::Package,
       Children{{Kind::Package, {Kind::Module}}, {Kind::Module, {Kind::Module}}}, true, false, php_rules},
      {Language::Python, "scanner/python/testdata/golden", Kind::Package,
       Children{{Kind::Package, {Kind::Module}}, {Kind::Module, {Kind::Module}}}, true, false, python_rules},
      {Language::Kotlin, "scanner/kotlin/testdata/golden", Kind::Module,
       Children{{Kind::Module, {Kind::Package, Kind::Directory}},
                {Kind::Directory, {Kind::Package}},
                {Kind::Package, {Kind::Package, Kind::File}}},
       true, false, kotlin_rules},
      {Language::Java, "scanner/java/testdata/golden", Kind::Module,
       Children{{Kind::Module, {Kind::Package}}, {Kind::Package, {Kind::Package, Kind::Class}}}, true, false,
       java_rules},
      {Language::Go, "scanner/go/testdata/golden", Kind::Package,
       Children{{Kind::Package, {Kind::Module}}, {Kind::Module, {Kind::Module, Kind::File}}}, true, false, go_rules},
      {Language::CSharp, "scanner/csharp/testdata/golden", Kind::Module,
       Children{{Kind::Module, {Kind::Package}}, {Kind::Package, {Kind::Package, Kind::Class}}}, true, false,
       csharp_rules},
      {Language::Dart, "scanner/dart/testdata/golden", Kind::Package,
       Children{{Kind::Package, {Kind::Module}}, {Kind::Module, {Kind::Module, Kind::File}}}, true, false,
       dart_rules},
  };
  return all;
}

const Shape& shape_of(Language language) { return shapes().at(static_cast<std::size_t>(language)); }

Blocks golden_scan(const Shape& shape) {
  const support::log::Capture quiet;  // some goldens show WARN lines on purpose
  const Scanner& scanner = *factory::default_scanner_table()[static_cast<std::size_t>(shape.language)];
  ScanResult scanned = scanner.scan_workspace(testkit::source_path(shape.workspace), ScanConfig{});
  EXPECT_TRUE(scanned.ok()) << (scanned.ok() ? "" : scanned.error().message);
  return scanned.ok() ? std::move(scanned).value() : Blocks{};
}

TEST(ScanShape, EveryGoldenScanHasItsLanguagesShape) {
  ASSERT_EQ(shapes().size(), core::kAllLanguages.size());
  for (Language language : core::kAllLanguages) {
    SCOPED_TRACE(core::key(language));
    const Shape& shape = shape_of(language);
    ASSERT_EQ(shape.language, language);
    const Blocks blocks = golden_scan(shape);
    EXPECT_FALSE(blocks.empty());
    EXPECT_THAT(check_scan(shape, blocks), ::testing::IsEmpty());
  }
}

BuildingBlock& at(Blocks& blocks, std::initializer_list<std::size_t> steps) {
  BuildingBlock* block = &blocks.at(*steps.begin());
  for (auto step = steps.begin() + 1; step != steps.end(); ++step) block = &block->children.at(*step);
  return *block;
}

// The check itself: golden scans broken the way a scanner change could break
// them, each departure named.
TEST(ScanShape, TheCheckNamesWhatBreaksAShape) {
  struct Case {
    Language language;
    std::function<void(Blocks&)> breaks;
    std::string_view problem;
  };
  const Case cases[] = {
      {Language::Rust, [](Blocks& b) { at(b, {0, 2}).name = "network"; },
       "Module network \"src/net.rs\": name is not the file's"},
      {Language::Rust, [](Blocks& b) { at(b, {0, 0}).dependencies.at(0).location->file = "src/main.rs"; },
       "is not located in the block's file"},
      {Language::Rust, [](Blocks& b) { at(b, {0, 3, 0}).loc.reset(); },
       "Module mod \"src/api/mod.rs\": no line count"},
      {Language::JavaScript, [](Blocks& b) { at(b, {0}).loc.reset(); }, "line count none, expected 52"},
      {Language::JavaScript, [](Blocks& b) { std::swap(at(b, {0, 2}).children, at(b, {0, 3}).children); },
       "Directory home \"apps/web/src/pages/home\": path does not lie in its parent's directory"},
      {Language::Php, [](Blocks& b) { at(b, {0, 0}).path = "/srv/blog/src"; }, "path is not relative"},
      {Language::Php, [](Blocks& b) { std::swap(at(b, {0}).children[0], at(b, {0}).children[1]); },
       "children out of order: \"tests\" before \"src\""},
      {Language::Python, [](Blocks& b) { at(b, {0, 1}).path = "api"; }, "Module api \"api\": path, expected \"\""},
      {Language::Python, [](Blocks& b) { at(b, {0, 1, 1}).dependencies.at(0).location->file = "src/app/views.py"; },
       "is not located in the block's file"},
      {Language::Kotlin, [](Blocks& b) { at(b, {0, 0, 0, 0}).language = Language::Java; },
       "language java, expected kotlin"},
      {Language::Kotlin, [](Blocks& b) { std::swap(at(b, {0}).children[0], at(b, {0}).children[1]); },
       "child \"shop\" after a block of another kind"},
      {Language::Java, [](Blocks& b) { at(b, {0, 0, 0, 0, 0}).path += ".java"; },
       "path, expected a file's path below \"app/src\""},
      {Language::Java, [](Blocks& b) { at(b, {0, 0, 0, 0, 0}).children.push_back(at(b, {0, 0, 0, 0, 1})); },
       "Class MainTest \"app/src/test/java/com/acme/app/MainTest\": a Class below a Class"},
      {Language::Go, [](Blocks& b) { std::swap(at(b, {0}).children[1], at(b, {0}).children[2]); },
       "children out of order: \"web\" before \"internal\""},
      {Language::CSharp,
       [](Blocks& b) { at(b, {0}).dependencies.at(0).location = core::SourceLocation{"src/Shop.Api/A.cs", 1, ""}; },
       "a dependency on \"Shop.Core\" names a module or a location"},
      {Language::CSharp, [](Blocks& b) { at(b, {0}).kind = Kind::Package; }, "top-level kind, expected Module"},
      {Language::Dart, [](Blocks& b) { at(b, {1, 1}).dependencies = at(b, {1, 1, 0}).dependencies; },
       "Module lib \"packages/app/lib\": dependencies on a block with children"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.problem);
    const Shape& shape = shape_of(test.language);
    Blocks blocks = golden_scan(shape);
    ASSERT_THAT(check_scan(shape, blocks), ::testing::IsEmpty());
    test.breaks(blocks);
    EXPECT_THAT(check_scan(shape, blocks), ::testing::Contains(::testing::HasSubstr(std::string(test.problem))));
  }
}

}  // namespace
}  // namespace quillbarrow::scanner
