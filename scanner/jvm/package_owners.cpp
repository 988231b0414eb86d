/*
 * Maps imported Java, Kotlin and C# names to the workspace modules that declare them. The declare
 * calls fill ordered tables keyed by package, by "p.C" name, by Android namespace and by generated
 * package; each entry holds the modules declaring that key. owner_of then probes these tables in a
 * fixed order and picks one declarer. The pick ranks candidates by the tiers an ImportingModule
 * works out lazily from the dependency graphs. Lookups read most_segments_, which only
 * declarations raise, so every declaration should come before the lookups it affects.
 */
#include "scanner/jvm/package_owners.h"

#include <algorithm>
#include <memory>
#include <tuple>
#include <utility>


namespace quillbarrow::scanner::jvm {
namespace {

// Dots plus one. "a.b.c" gives 3, and an empty string gives 1.
std::size_t segment_count(std::string_view dotted) {
  return static_cast<std::size_t>(std::count(dotted.begin(), dotted.end(), '.')) + 1;
}

// `dotted` cut after at most `segments` segments.
std::string_view first_segments(std::string_view dotted, std::size_t segments) {
  // Each pass finds the next dot after the previous one. For "a.b.c" with 2 segments, end goes to
  // 1, then 3, giving "a.b". With fewer dots than segments the whole string returns, and 0
  // segments gives "".
  std::size_t end = 0;
  for (std::size_t i = 0; i < segments; ++i) {
    end = dotted.find('.', i == 0 ? 0 : end + 1);
    if (end == std::string_view::npos) return dotted;
  }
  return dotted.substr(0, end);
}

// Drops the last segment: "a.b.c" gives "a.b". A single segment has no parent, which ends every
// upward walk built on this.
std::optional<std::string_view> parent_of(std::string_view dotted) {
  const std::size_t dot = dotted.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return dotted.substr(0, dot);
}


}  // namespace

ModuleGraph module_graph(const std::vector<std::string>& names,
                         const std::vector<std::vector<std::string>>& dependencies) {
  // With duplicate names, emplace keeps the first index. Unknown names and self-dependencies are
  // dropped. A module with no entry in `dependencies` gets an empty list, and entries past the
  // names are ignored.
  std::map<std::string_view, std::size_t, std::less<>> places;
  for (std::size_t i = 0; i < names.size(); ++i) places.emplace(names[i], i);
  ModuleGraph graph(names.size());
  for (std::size_t i = 0; i < names.size() && i < dependencies.size(); ++i) {
    for (const std::string& name : dependencies[i]) {
      if (const auto found = places.find(name); found != places.end() && found->second != i) {
        graph[i].push_back(found->second);
      }
    }
  }
  return graph;
}

PackageOwners::PackageOwners(std::vector<std::string> modules, ModuleGraph depends_on, ModuleGraph test_depends_on,
                             std::vector<bool> builds_read, std::vector<bool> builds_computed)
    : modules_(std::move(modules)),
      depends_on_(std::move(depends_on)),
      test_depends_on_(std::move(test_depends_on)),
      builds_read_(std::move(builds_read)),
      builds_computed_(std::move(builds_computed)) {}

bool PackageOwners::build_read(std::size_t module) const {
  // Without an explicit flag, a module counts as read only when either graph gives it an edge.
  if (module < builds_read_.size()) return builds_read_[module];
  return (module < depends_on_.size() && !depends_on_[module].empty()) ||
         (module < test_depends_on_.size() && !test_depends_on_[module].empty());
}

// Returns whether the declarer was appended. The repeat check compares module and test only, not
// fixtures.
bool PackageOwners::add(Declarers& declarers, Declarer declarer) {
  // Files come module by module, so a repeat is nearly always the last one;
  // a repeat further back changes no choice.
  if (!declarers.empty() && declarers.back().module == declarer.module && declarers.back().test == declarer.test) {
    return false;
  }
  declarers.push_back(declarer);
  return true;
}

void PackageOwners::declare(std::string_view package, std::string_view module, bool test) {
  const auto found = std::find(modules_.begin(), modules_.end(), module);
  // The place is taken before the append, so for an unknown name it equals the old size, which is
  // the new module's index once emplace_back runs.
  const std::size_t place = static_cast<std::size_t>(found - modules_.begin());
  if (found == modules_.end()) modules_.emplace_back(module);
  declare(package, place, test);
}

void PackageOwners::declare(std::string_view package, std::size_t module, bool test, bool fixtures) {
  // An empty package or an index past the module list is ignored. Fixtures are recorded only
  // together with test.
  if (package.empty() || module >= modules_.size()) return;
  const Declarer declarer{static_cast<std::uint32_t>(module), test, test && fixtures};
  auto exact = packages_.find(package);
  if (exact == packages_.end()) exact = packages_.emplace(std::string(package), Declarers{}).first;
  // A repeat of the last declarer also skips the ancestor updates and most_segments_, since a
  // first declaration already made them.
  if (!add(exact->second, declarer)) return;
  most_segments_ = std::max(most_segments_, segment_count(package));
  // Registers the declarer under every ancestor. For example, "a.b.c" adds it to below_ at "a.b"
  // and at "a".
  for (std::optional<std::string_view> above = parent_of(package); above; above = parent_of(*above)) {
    auto found = below_.find(*above);
    if (found == below_.end()) found = below_.emplace(std::string(*above), Declarers{}).first;
    add(found->second, declarer);
  }
}

void PackageOwners::declare_name(std::string_view package, std::string_view name, std::size_t module, bool test,
                                 bool fixtures) {
  if (package.empty() || name.empty() || module >= modules_.size()) return;
  std::string key;
  key.reserve(package.size() + 1 + name.size());
  // The key is package and name joined by a dot, the form import_owner probes with prefixes of an
  // import.
  key.append(package).append(".").append(name);
  auto found = names_.find(key);
  if (found == names_.end()) found = names_.emplace(std::move(key), Declarers{}).first;
  add(found->second, Declarer{static_cast<std::uint32_t>(module), test, test && fixtures});
  // Counts the package's segments, not the key's; import_owner adds one for the name.
  most_segments_ = std::max(most_segments_, segment_count(package));
}

void PackageOwners::declare_namespace(std::string_view package, std::size_t module) {
  if (package.empty() || module >= modules_.size()) return;
  auto found = namespaces_.find(package);
  if (found == namespaces_.end()) found = namespaces_.emplace(std::string(package), Declarers{}).first;
  add(found->second, Declarer{static_cast<std::uint32_t>(module), false, false});
  // The flag vector grows lazily to the current module count, so modules added later read as
  // having no namespace until they declare one.
  if (has_namespace_.size() <= module) has_namespace_.resize(modules_.size(), false);
  has_namespace_[module] = true;
}

void PackageOwners::declare_generated(std::string_view package, std::size_t module, bool test) {
  if (package.empty() || module >= modules_.size()) return;
  auto found = generated_.find(package);
  if (found == generated_.end()) found = generated_.emplace(std::string(package), Declarers{}).first;
  // Generated classes are never marked as fixtures.
  add(found->second, Declarer{static_cast<std::uint32_t>(module), test, false});
  most_segments_ = std::max(most_segments_, segment_count(package));
}

const PackageOwners::Declarers* PackageOwners::find(const Table& table, std::string_view key) const {
  const auto found = table.find(key);
  // The pointer stays valid across later inserts, since std::map does not move its elements.
  return found == table.end() ? nullptr : &found->second;
}

std::optional<std::string_view> PackageOwners::best(const Declarers& declarers, const ImportingModule* importer,
                                                    bool visible_only) const {
  const Declarer* chosen = nullptr;
  // The rank is (test, tier, list index), compared lexicographically. A main declarer in tier 1
  // beats a test declarer in tier 0 because false sorts before true. Without an importer every
  // tier is 0, so list order decides.
  std::tuple<bool, int, std::uint32_t> chosen_rank;
  for (const Declarer& declarer : declarers) {
    if (visible_only && importer != nullptr && !importer->sees(declarer.module)) continue;
    const std::tuple<bool, int, std::uint32_t> rank{declarer.test,
                                                     importer == nullptr ? 0 : importer->tier(declarer.module),
                                                     declarer.module};
    if (chosen == nullptr || rank < chosen_rank) {
      chosen = &declarer;
      chosen_rank = rank;
    }
  }
  if (chosen == nullptr) return std::nullopt;
  return std::string_view(modules_[chosen->module]);
}

const PackageOwners::Declarer* PackageOwners::first_seen(const Declarers& declarers,
                                                        const ImportingModule* importer,
                                                        bool without_namespace) const {
  const Declarer* chosen = nullptr;
  // Unlike best, the tier leads here. The importer's own test code (tier 0, set 2) beats a
  // dependency's main code (tier 1, set 0).
  std::tuple<int, int, std::uint32_t> chosen_rank;
  for (const Declarer& declarer : declarers) {
    if (without_namespace && declarer.module < has_namespace_.size() && has_namespace_[declarer.module]) continue;
    if (importer != nullptr && !importer->sees_code(declarer.module, declarer.test, declarer.fixtures)) continue;
    // Main code before fixtures before tests, within the importer's tiers.
    const int set = declarer.fixtures ? 1 : declarer.test ? 2 : 0;
    const std::tuple<int, int, std::uint32_t> rank{importer == nullptr ? 0 : importer->tier(declarer.module), set,
                                                    declarer.module};
    if (chosen == nullptr || rank < chosen_rank) {
      chosen = &declarer;
      chosen_rank = rank;
    }
  }
  return chosen;
}

std::optional<std::string_view> PackageOwners::seen_owner(const Declarers* declarers, const ImportingModule* importer,
                                                          bool without_namespace) const {
  if (declarers == nullptr) return std::nullopt;
  const Declarer* chosen = first_seen(*declarers, importer, without_namespace);
  if (chosen == nullptr) return std::nullopt;
  return std::string_view(modules_[chosen->module]);
}

std::optional<std::string_view> PackageOwners::declared_owner(const Declarers& declarers,
                                                              const ImportingModule* importer) const {
  // A declarer in sight wins outright. The fallback below applies only to a main or test importer
  // whose build computes dependencies.
  if (std::optional<std::string_view> owner = seen_owner(&declarers, importer)) return owner;
  if (importer == nullptr || !build_computed(importer->module())) return std::nullopt;
  // A build that computes dependencies (a loop over the root project's
  // subprojects) may compile against a declarer that none of the importer's
  // read dependencies reaches, main or test scope. One a test-scope
  // dependency alone reaches is known to be out of main code's sight.
  const Declarer* chosen = nullptr;
  for (const Declarer& declarer : declarers) {
    // A test importer may take its own module's test code, any main code or fixtures. A main
    // importer may take main code only.
    const bool code_seen = importer->test() ? declarer.module == importer->module() || !declarer.test || declarer.fixtures
                                            : !declarer.test;
    if (!code_seen || importer->reached_by_any_scope(declarer.module)) continue;
    // Among the remaining candidates, main code comes before test code, then the lower list index
    // wins.
    if (chosen == nullptr || std::pair(declarer.test, declarer.module) < std::pair(chosen->test, chosen->module)) {
      chosen = &declarer;
    }
  }
  if (chosen == nullptr) return std::nullopt;
  return std::string_view(modules_[chosen->module]);
}

std::optional<std::string_view> PackageOwners::import_owner(std::string_view dotted,
                                                            const ImportingModule* importer) const {
  // A name declared at the top level of a package: "p.C", the longest first.
  // A declared name its compilation does not see is a library's, as far as
  // the importer can tell.
  if (!names_.empty()) {
    // Starts one segment past the deepest package, since "p.C" adds the name to a package. For
    // "a.b.C.D" with most_segments_ 2, it probes "a.b.C", then "a.b", and stops before "a",
    // because a key always holds a dot.
    for (std::optional<std::string_view> prefix = first_segments(dotted, most_segments_ + 1); prefix;
         prefix = parent_of(*prefix)) {
      if (prefix->find('.') == std::string_view::npos) break;
      // Returns even when no owner results, so a declared name out of sight never falls through to
      // the later steps.
      if (const Declarers* declarers = find(names_, *prefix)) return declared_owner(*declarers, importer);
    }
  }
  // A package imported whole.
  if (const Declarers* declarers = find(packages_, dotted)) return declared_owner(*declarers, importer);
  // R, BuildConfig and Manifest (and their nested classes) of a namespace.
  for (std::size_t start = 0;;) {
    // Looks at the segment after each dot, never the first segment, so the package before it is
    // never empty. For "com.x.R.id", "x" is checked, then "R", giving package "com.x".
    const std::size_t dot = dotted.find('.', start);
    if (dot == std::string_view::npos) break;
    const std::size_t end = dotted.find('.', dot + 1);
    const std::string_view segment = dotted.substr(dot + 1, end == std::string_view::npos ? end : end - dot - 1);
    if (segment == "R" || segment == "BuildConfig" || segment == "Manifest") {
      const std::string_view package = dotted.substr(0, dot);
      // A known namespace decides alone. Otherwise, only package declarers without a known
      // namespace may own the generated class.
      if (const Declarers* declarers = find(namespaces_, package)) return seen_owner(declarers, importer);
      return seen_owner(find(packages_, package), importer, true);
    }
    start = dot + 1;
  }
  // A class of a package generated from .proto or SQL sources.
  if (!generated_.empty()) {
    // The parent is taken because the import's last segment is a class. Each shorter prefix is
    // tried until some declarer is in sight.
    for (std::optional<std::string_view> prefix = parent_of(first_segments(dotted, most_segments_ + 1)); prefix;
         prefix = parent_of(*prefix)) {
      if (const Declarers* declarers = find(generated_, *prefix)) {
        if (std::optional<std::string_view> owner = seen_owner(declarers, importer)) return owner;
      }
    }
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string_view>> PackageOwners::names_from_elsewhere(
    std::string_view package, const ImportingModule& importer) const {
  std::vector<std::pair<std::string, std::string_view>> found;
  const Declarers* declarers = find(packages_, package);
  if (declarers == nullptr) return found;
  // Gives nothing unless another module the importer sees also declares this package.
  const bool shared = std::any_of(declarers->begin(), declarers->end(), [&](const Declarer& declarer) {
    return declarer.module != importer.module() &&
           importer.sees_code(declarer.module, declarer.test, declarer.fixtures);
  });
  if (!shared) return found;
  std::string start(package);
  start += '.';
  // The names are sorted, so every "package." key lies in one run starting at lower_bound. Keys
  // with a further dot belong to subpackages and are skipped.
  for (auto name = names_.lower_bound(start); name != names_.end() && name->first.starts_with(start); ++name) {
    const std::string_view simple = std::string_view(name->first).substr(start.size());
    if (simple.find('.') != std::string_view::npos) continue;
    const Declarer* chosen = first_seen(name->second, &importer);
    // A name whose preferred declarer is the importer itself needs no import, so it is left out.
    if (chosen == nullptr || chosen->module == importer.module()) continue;
    found.emplace_back(std::string(simple), modules_[chosen->module]);
  }
  return found;
}

std::optional<std::string_view> PackageOwners::owner_of(std::string_view dotted, Form form,
                                                        const ImportingModule* importer) const {
  // A workspace with only namespace or generated declarations counts as empty here, so every
  // lookup gives none.
  if (dotted.empty() || empty()) return std::nullopt;
  if (form == Form::Import) return import_owner(dotted, importer);
  // The namespace itself, then the namespaces below it. Past a namespace
  // the using names whole, each step is a guess: only modules the
  // importer's build sees count.
  const std::string_view package = dotted;
  // A guess keeps only declarers the importer's build can see, so a step whose modules are all
  // hidden yields none and the search moves on.
  const auto guess = [&](const Declarers* declarers) -> std::optional<std::string_view> {
    return declarers == nullptr ? std::nullopt : best(*declarers, importer, true);
  };
  if (const Declarers* declarers = find(packages_, package)) {
    if (package.size() == dotted.size()) return best(*declarers, importer);
    if (std::optional<std::string_view> owner = guess(declarers)) return owner;
  }
  // A using of a namespace that only its subnamespaces declare goes to their declarers.
  if (std::optional<std::string_view> owner = guess(find(below_, package))) return owner;
  // The longest declared package holding the import.
  for (std::optional<std::string_view> prefix = first_segments(dotted, most_segments_); prefix;
       prefix = parent_of(*prefix)) {
    // Starts at the deepest possible package and walks up, so the longest declared namespace
    // holding the using wins.
    if (std::optional<std::string_view> owner = guess(find(packages_, *prefix))) return owner;
  }
  return std::nullopt;
}

int ImportingModule::tier(std::size_t other) const {
  // Tier 3 marks a module not reached.
  constexpr std::uint8_t kUnreached = 3;
  if (other == module_) return 0;
  if (!tiers_) {
    // The main dependencies' reach first, then (test code) what the
    // test-scope ones add; each reached module goes on through its main
    // dependencies only.
    const ModuleGraph& graph = owners_.depends_on();
    // Every slot starts unreached, including the importer's own. The early return above gives that
    // module tier 0 instead.
    tiers_.emplace(owners_.module_count(), kUnreached);
    // Depth-first walk with an explicit stack. A module already given a tier is skipped, so cycles
    // end and the first tier assigned stays. The walk always continues through main dependencies,
    // even when it starts from test ones.
    const auto reach = [&](const ModuleGraph& from, std::uint8_t tier) {
      std::vector<std::size_t> pending;
      if (module_ < from.size()) pending = from[module_];
      while (!pending.empty()) {
        const std::size_t next = pending.back();
        pending.pop_back();
        if (next >= tiers_->size() || (*tiers_)[next] != kUnreached) continue;
        (*tiers_)[next] = tier;
        if (next < graph.size()) pending.insert(pending.end(), graph[next].begin(), graph[next].end());
      }
    };
    reach(graph, 1);
    // The test pass runs after the main pass, so a module both reach keeps tier 1.
    if (test_) reach(owners_.test_depends_on(), 2);
  }
  return other < tiers_->size() ? (*tiers_)[other] : kUnreached;
}

bool ImportingModule::sees(std::size_t other) const {
  // A build that read no dependencies has no known reach, so it sees every module.
  return tier(other) < 3 || !owners_.build_read(module_);
}

bool ImportingModule::reached_by_any_scope(std::size_t other) const {
  if (other == module_) return true;
  if (tier(other) < 3) return true;
  if (test_) return false;
  // For main code, a test-code view of the same module is built once and kept, to find what the
  // test scope adds. A test importer's own tiers already include both scopes.
  if (!test_reach_) test_reach_ = std::make_unique<ImportingModule>(owners_, module_, true);
  return test_reach_->tier(other) < 3;
}

bool ImportingModule::sees_code(std::size_t other, bool test, bool fixtures) const {
  // Main code sees only main code of visible modules. Test code sees all of its own module, and
  // main code or fixtures of visible modules.
  if (!test_) return !test && sees(other);
  if (other == module_) return true;
  return (!test || fixtures) && sees(other);
}

}  // namespace quillbarrow::scanner::jvm
