// Whether one new dependency closes a loop, answered by the circle search
// itself: the search runs on the workspace with the new reference added, and
// the answer is yes exactly when a circle it reports is made of that
// reference. Whatever nodes, levels and test-code rule the search follows,
// the preflight follows.

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/validation/circles.h"
#include "core/validation/reference_kinds.h"
#include "support/text.h"

namespace quillbarrow::core::validation::circles {
namespace {

namespace text = support::text;

// The location the new reference carries, so that the circle reported
// through it is told apart from every other: no scanner writes line 0.
const SourceLocation& new_import_location() {
  static const SourceLocation location{"<new import>", 0, {}};
  return location;
}

// A block's child the new import is written in when the source is a
// package: the package block's own references take no part in the searches.
constexpr std::string_view kNewFile = "<new import>";

bool same_path(std::string_view a, std::string_view b) { return path_starts_with(a, b) || path_starts_with(b, a); }


// The child that is the node of that name: a block holding its parent's
// code (a Go module's root files, named like the module) is no node, and
// must not hide a folder named like the module.
const BuildingBlock* child_named(const BuildingBlock& block, std::string_view name) {
  const BuildingBlock* holding_parent_code = nullptr;
  for (const BuildingBlock& child : block.children) {
    if (child.name != name) continue;
    if (!holds_parent_code(child, block)) return &child;
    if (holding_parent_code == nullptr) holding_parent_code = &child;
  }
  // A Go source file asked about as written.
  return holding_parent_code;
}

// One reference of the workspace that makes the edge asked about, or the
// new one: where it is written and what the searches see of it.
struct Use {
  std::string holder;   // the package holding it
  std::string named;    // the package text as written
  std::string source;   // node path of the block holding it
  std::string target;   // node path it names
  const SourceLocation* location = nullptr;
  bool followed = false;  // whether the circle searches follow it
  bool test_code = false;
};

// The references from the block at `names` (and the blocks below it) to a
// target inside `target`. In Go a child directory is a package of its own,
// so a Go package's references are those of its own files, and only an
// import of `target` itself names it.
std::vector<Use> existing_uses(const BuildingBlock& package, const PackageNameSet& package_names,
                               const std::vector<std::string_view>& names, std::string_view target) {
  std::vector<Use> out;
  const BuildingBlock* block = &package;
  std::string path = package.name;
  for (std::size_t i = 1; i < names.size(); ++i) {
    block = child_named(*block, names[i]);
    if (block == nullptr) return out;
    path += "::";
    path += block->name;
  }
  ReferenceKinds kinds(package, package_names);
  const bool go = package.language == Language::Go;
  const bool own_files_only = go && block != &package;
  struct Pending {
    const BuildingBlock* block;
    std::string path;
  };
  std::vector<Pending> pending{{block, path}};
  while (!pending.empty()) {
    Pending at = std::move(pending.back());
    pending.pop_back();
    // A package block's own references are manifest entries, no imports.
    if (at.block != &package) {
      for (const DependencyReference& reference : at.block->dependencies) {
        const DependencyKind kind = kinds.of(reference);
        std::string named;
        if (kind == DependencyKind::Local && reference.module_path) {
          named = package.name + "::" + *reference.module_path;
        } else if (kind == DependencyKind::CrossPackage) {
          named = reference.package;
          if (reference.module_path) named += "::" + *reference.module_path;
        } else {
          continue;
        }
        if (!path_starts_with(named, target) || (go && !path_starts_with(target, named))) continue;
        out.push_back({package.name, reference.package, at.path, std::move(named),
                       reference.location ? &*reference.location : nullptr,
                       takes_part_in_circles(reference, kind, package), reference.test_only});
      }
    }
    for (auto child = at.block->children.rbegin(); child != at.block->children.rend(); ++child) {
      if (own_files_only && at.block == block && child->kind != BuildingBlockKind::File) continue;
      pending.push_back({&*child, at.path + "::" + child->name});
    }
  }
  return out;
}

// Whether the deep edge of `circle` stands for one of the uses: it carries
// the use's import (a statement may name several targets, so the target
// must agree too), or, for a use without a location, it joins the same ends.
bool stands_for(const CircularDependency& circle, const DeepCycleEdge& edge, const std::vector<Use>& uses,
                const std::unordered_map<std::string, std::vector<std::size_t>>& by_location) {
  for (const SourceLocation& location : edge.locations) {
    auto it = by_location.find(fmt::format("{}\n{}", location.file, location.line));
    if (it == by_location.end()) continue;
    for (std::size_t i : it->second) {
      if (*uses[i].location == location && same_path(edge.target, uses[i].target)) return true;
    }
  }
  for (const Use& use : uses) {
    if (use.location != nullptr || !use.followed) continue;
    if (circle.package ? edge.source == use.source && edge.target == use.target
                       : edge.source == use.holder && edge.target == use.named) {
      return true;
    }
  }
  return false;
}

// The member of the circle a deep edge's end lies in: the longest that
// holds it.
class Members {
 public:
  explicit Members(const CircularDependency& circle)
      : circle_(circle), set_(circle.members.begin(), circle.members.end()) {}

  std::optional<std::string_view> holding(std::string_view path) const {
    for (std::string_view at = path;;) {
      if (auto it = set_.find(at); it != set_.end()) return *it;
      const std::size_t cut = at.rfind("::");
      if (cut == std::string_view::npos) break;
      at = at.substr(0, cut);
    }
    std::optional<std::string_view> best;
    for (const std::string& member : circle_.members) {
      if (path_starts_with(path, member) && (!best || member.size() > best->size())) best = member;
    }
    return best;
  }

 private:
  const CircularDependency& circle_;
  std::unordered_set<std::string_view> set_;
};

// A shortest way around the circle through the edge: from the member the
// edge reaches back to the member it leaves, over the circle's
// dependencies, neighbours in byte order.
std::vector<std::string> loop_through(const CircularDependency& circle, const DeepCycleEdge& edge) {
  const Members members(circle);
  const std::optional<std::string_view> from = members.holding(edge.source);
  const std::optional<std::string_view> to = members.holding(edge.target);
  std::vector<std::string> fallback(circle.cycle.begin(), circle.cycle.end() - (circle.cycle.empty() ? 0 : 1));
  if (!from || !to) return fallback;
  if (*from == *to) return {std::string(*to)};
  std::map<std::string_view, std::set<std::string_view>> next;
  for (const DeepCycleEdge& step : circle.deep_edges) {
    const std::optional<std::string_view> a = members.holding(step.source);
    const std::optional<std::string_view> b = members.holding(step.target);
    if (a && b && *a != *b) next[*a].insert(*b);
  }
  std::map<std::string_view, std::string_view> parent{{*to, *to}};
  std::deque<std::string_view> queue{*to};
  while (!queue.empty()) {
    const std::string_view current = queue.front();
    queue.pop_front();
    if (current == *from) {
      std::vector<std::string> path;
      for (std::string_view at = current;; at = parent.at(at)) {
        path.emplace_back(at);
        if (at == *to) break;
      }
      std::reverse(path.begin(), path.end());
      return path;
    }
    for (std::string_view neighbour : next[current]) {
      if (parent.try_emplace(neighbour, current).second) queue.push_back(neighbour);
    }
  }
  return fallback;
}

// The loop of the first circle the search reports that is made of one of
// the uses, from the member its edge reaches back to the member it leaves.
std::optional<std::vector<std::string>> circle_through(const CircleValidationResult& found,
                                                       const std::vector<Use>& uses) {
  std::unordered_map<std::string, std::vector<std::size_t>> by_location;
  for (std::size_t i = 0; i < uses.size(); ++i) {
    if (uses[i].location != nullptr && uses[i].followed) {
      by_location[fmt::format("{}\n{}", uses[i].location->file, uses[i].location->line)].push_back(i);
    }
  }
  for (const CircularDependency& circle : found.circles) {
    for (const DeepCycleEdge& edge : circle.deep_edges) {
      if (stands_for(circle, edge, uses, by_location)) return loop_through(circle, edge);
    }
  }
  return std::nullopt;
}

// Whether an import written in the block would be test code the build
// compiles on its own: every reference the block and the blocks below it
// hold already is (a test file, a test folder).
bool writes_test_code(const BuildingBlock& block) {
  // A Go package is main code with test files beside it: only a file is
  // test code.
  if (block.language == Language::Go && !block.children.empty()) return false;
  bool any = false;
  std::vector<const BuildingBlock*> pending{&block};
  while (!pending.empty()) {
    const BuildingBlock* at = pending.back();
    pending.pop_back();
    for (const DependencyReference& reference : at->dependencies) {
      if (!reference.test_only) return false;
      any = true;
    }
    for (const BuildingBlock& child : at->children) pending.push_back(&child);
  }
  return any;
}

// The deepest block along the node path's names: the block itself, or the
// one a new block at that path would be written in.
const BuildingBlock* existing_block(const BuildingBlock& package, const std::vector<std::string_view>& names) {
  const BuildingBlock* block = &package;
  for (std::size_t i = 1; i < names.size(); ++i) {
    const BuildingBlock* child = child_named(*block, names[i]);
    if (child == nullptr) break;
    block = child;
  }
  return block;
}

// The block the new import is written in, made (with the blocks above it)
// where the workspace has none yet.
BuildingBlock& source_block(BuildingBlock& package, const std::vector<std::string_view>& names, std::string& path) {
  path = package.name;
  BuildingBlock* block = &package;
  std::vector<std::string_view> rest(names.begin() + 1, names.end());
  if (rest.empty()) rest.push_back(kNewFile);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const BuildingBlock* named = child_named(*block, rest[i]);
    auto it = named == nullptr ? block->children.end() : block->children.begin() + (named - block->children.data());
    if (it == block->children.end()) {
      // A new Go block is a package of its own: a file would be its
      // parent's code.
      const bool file = i + 1 == rest.size() && (package.language != Language::Go || rest[i] == kNewFile);
      block->children.emplace_back(std::string(rest[i]), file ? BuildingBlockKind::File : BuildingBlockKind::Module,
                                   package.language);
      it = block->children.end() - 1;
      if (i + 1 == rest.size() && !file) {
        block = &*it;
        path += "::";
        path += block->name;
        return block->children.emplace_back(std::string(kNewFile), BuildingBlockKind::File, package.language);
      }
    }
    block = &*it;
    path += "::";
    path += block->name;
  }
  return *block;
}

// The package a build manifest's declaration names, where the build refuses
// cycles among its packages through it (a Cargo normal or build dependency,
// a Maven dependency of any scope, a Gradle project dependency of a main
// configuration, an MSBuild project reference): the scanner that read the
// manifest names the package the build resolves it to.
const BuildingBlock* declared_package(const std::vector<const BuildingBlock*>& packages, const BuildingBlock& holder,
                                      const DependencyReference& entry) {
  if (!entry.declaration || entry.test_only || entry.module_path) return nullptr;
  const BuildingBlock* found = package_named(packages, entry.package);
  return found != nullptr && found != &holder && found->language == holder.language ? found : nullptr;
}

// For a question between two packages: a way from `to` back to `from` in
// the graph of packages the build knows, made of the dependencies between
// packages the circle search follows and those the manifests declare where
// the build refuses cycles. Packages in the order of the way, `to` first.
std::optional<std::vector<std::string>> declared_way_back(const Workspace& workspace,
                                                          const std::vector<const BuildingBlock*>& packages,
                                                          const BuildingBlock& from, const BuildingBlock& to) {
  std::map<const BuildingBlock*, std::set<const BuildingBlock*>> next;
  bool any_declared = false;
  for (const BuildingBlock* package : packages) {
    for (const DependencyReference& entry : package->dependencies) {
      if (const BuildingBlock* named = declared_package(packages, *package, entry)) {
        next[package].insert(named);
        any_declared = true;
      }
    }
  }
  if (!any_declared) return std::nullopt;
  std::unordered_map<std::string, const BuildingBlock*> by_name;
  for (const BuildingBlock* package : packages) by_name.try_emplace(package->name, package);
  for (const auto& [source, target] : build_dependency_edges(workspace, /*circles_only=*/true)) {
    const auto a = by_name.find(std::string(source.substr(0, source.find("::"))));
    const auto b = by_name.find(std::string(target.substr(0, target.find("::"))));
    if (a != by_name.end() && b != by_name.end() && a->second != b->second) next[a->second].insert(b->second);
  }
  std::map<const BuildingBlock*, const BuildingBlock*> parent{{&to, nullptr}};
  std::deque<const BuildingBlock*> queue{&to};
  while (!queue.empty()) {
    const BuildingBlock* current = queue.front();
    queue.pop_front();
    if (current == &from) {
      std::vector<std::string> way;
      for (const BuildingBlock* at = current; at != nullptr; at = parent.at(at)) way.push_back(at->name);
      std::reverse(way.begin(), way.end());
      return way;
    }
    // Neighbours by name, so the way found does not follow addresses.
    std::vector<const BuildingBlock*> ordered(next[current].begin(), next[current].end());
    std::sort(ordered.begin(), ordered.end(),
              [](const BuildingBlock* a, const BuildingBlock* b) { return a->name < b->name; });
    for (const BuildingBlock* neighbour : ordered) {
      if (parent.try_emplace(neighbour, current).second) queue.push_back(neighbour);
    }
  }
  return std::nullopt;
}

// Whether the code of `holder` (its test code with `test_code`) can see
// `target`'s, as far as the manifests the scanner read tell: a declaration
// of it, or where the build hands compile dependencies on (Maven, Gradle,
// MSBuild), a declaration of a package that declares it. Nothing is said
// (true) for a build whose declarations the model does not carry.
bool build_sees(const std::vector<const BuildingBlock*>& packages, const BuildingBlock& holder,
                const BuildingBlock& target, bool test_code) {
  switch (holder.language) {
    case Language::Rust:
    case Language::Java:
    case Language::Kotlin:
    case Language::CSharp:
      break;
    default:
      return true;
  }
  if (&holder == &target || holder.language != target.language) return true;
  if (std::none_of(holder.dependencies.begin(), holder.dependencies.end(),
                   [](const DependencyReference& entry) { return static_cast<bool>(entry.declaration); })) {
    return true;
  }
  const bool handed_on = holder.language != Language::Rust;
  std::set<const BuildingBlock*> reached{&holder};
  std::deque<const BuildingBlock*> queue{&holder};
  while (!queue.empty()) {
    const BuildingBlock* current = queue.front();
    queue.pop_front();
    for (const DependencyReference& entry : current->dependencies) {
      if (!entry.declaration || entry.module_path) continue;
      // Test declarations (Maven's test scope too, though it counts for
      // Maven's cycles) serve the holder's own tests only.
      const bool for_tests = entry.test_only || entry.declaration->kind == DeclarationKind::Test;
      if (for_tests && !(test_code && current == &holder)) continue;
      const BuildingBlock* named = package_named(packages, entry.package);
      if (named == nullptr) continue;
      if (named == &target) return true;
      if (handed_on && reached.insert(named).second) queue.push_back(named);
    }
  }
  return false;
}

}  // namespace

const BuildingBlock* package_named(const std::vector<const BuildingBlock*>& packages, std::string_view name) {
  for (const BuildingBlock* package : packages) {
    if (package->name == name) return package;
  }
  const std::string key = normalize_package_name(name);
  for (const BuildingBlock* package : packages) {
    if (normalize_package_name(package->name) == key) return package;
  }
  return nullptr;
}

const BuildingBlock* declared_dependency(const Workspace& workspace, const BuildingBlock& holder,
                                         const DependencyReference& entry) {
  return declared_package(workspace.packages(), holder, entry);
}

CycleVerdict would_create_cycle(const Workspace& workspace, std::string_view from, std::string_view to,
                                bool test_code) {
  const std::vector<std::string_view> from_names = text::split(from, "::");
  const std::vector<std::string_view> to_names = text::split(to, "::");
  CycleVerdict verdict;

  const std::vector<const BuildingBlock*> packages = workspace.packages();
  const BuildingBlock* from_package = package_named(packages, from_names.front());
  const BuildingBlock* to_package = package_named(packages, to_names.front());
  if (from_package == nullptr || to_package == nullptr) return {};

  // The reference the import would be, bound as the scanners bind one.
  std::optional<std::string> module_path;
  if (to_names.size() > 1) module_path = std::string(to.substr(to_names.front().size() + 2));
  std::string target = to_package->name;
  if (module_path) target += "::" + *module_path;
  const PackageNameSet package_names = workspace.package_names();

  // The import asked about is test code when it is written in test code;
  // an existing import counts only when it is of the same kind.
  const BuildingBlock* written_in = existing_block(*from_package, from_names);
  const bool asked_in_test_code =
      test_code || (written_in != from_package && writes_test_code(*written_in));
  std::vector<Use> existing = existing_uses(*from_package, package_names, from_names, target);
  if (!asked_in_test_code && !existing.empty() &&
      std::all_of(existing.begin(), existing.end(), [](const Use& use) { return use.test_code; })) {
    for (const Use& use : existing) {
      if (use.location != nullptr) {
        verdict.test_code_at = *use.location;
        break;
      }
    }
    existing.clear();
  }
  if (!existing.empty()) {
    verdict.exists = true;
    for (const Use& use : existing) {
      if (use.location != nullptr) {
        verdict.existing_at = *use.location;
        break;
      }
    }
    if (std::optional<std::vector<std::string>> loop = circle_through(find_circular_deps(workspace), existing)) {
      verdict.creates_cycle = true;
      verdict.closing_path = *std::move(loop);
    }
    return verdict;
  }

  // An import of a package the importer's build cannot see compiles only
  // once the build declares it: answered as with that declaration, the
  // build's own cycle rule included.
  verdict.undeclared = !build_sees(packages, *from_package, *to_package, asked_in_test_code);

  Workspace changed = workspace;
  const std::size_t index = static_cast<std::size_t>(
      std::find(packages.begin(), packages.end(), from_package) - packages.begin());
  // The copy is ours: its package blocks may be changed.
  auto& package = const_cast<BuildingBlock&>(*changed.packages()[index]);  // NOLINT
  Use use{package.name, to_package->name, {}, target, &new_import_location(), true};
  BuildingBlock& source = source_block(package, from_names, use.source);
  DependencyReference reference(to_package->name, module_path, "");
  reference.location = new_import_location();
  reference.test_only = asked_in_test_code;
  source.dependencies.push_back(std::move(reference));
  if (std::optional<std::vector<std::string>> loop = circle_through(find_circular_deps(changed), {use})) {
    verdict.creates_cycle = true;
    verdict.closing_path = *std::move(loop);
  } else if (((from_names.size() == 1 && to_names.size() == 1) || verdict.undeclared) && !asked_in_test_code) {
    if (std::optional<std::vector<std::string>> way =
            declared_way_back(workspace, packages, *from_package, *to_package)) {
      verdict.creates_cycle = true;
      verdict.closing_path = *std::move(way);
    }
  }
  return verdict;
}

}  // namespace quillbarrow::core::validation::circles
