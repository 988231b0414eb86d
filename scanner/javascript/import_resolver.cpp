/*
 * Turns import specifiers into dependency references. The cases handled are relative paths, the
 * SvelteKit "$lib" alias, the "~/" and "@/" aliases, scoped names and bare names. Module paths are
 * written as "::"-joined segments. One internal `resolve` serves both public entry points and
 * tries the context's workspace resolver before any textual rule. A local module path gains
 * "::index" when its directory holds an index file. That question is answered either by probing
 * the file system directly or by IndexProbes, which caches lower-cased directory listings shared
 * across threads plus per-thread answers, and uses a parent's listing to rule out directories
 * without touching the disk.
 */
#include "scanner/javascript/import_resolver.h"


#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <vector>

#include "scanner/javascript/workspace_resolver.h"
#include "support/text.h"

namespace quillbarrow::scanner::javascript::module_scanner {
namespace {

namespace text = support::text;
using core::DependencyReference;

// The item used when a specifier names a whole package rather than a path inside it.
constexpr std::string_view kDefault = "default";

// `substr` clamps its length, so a `s` shorter than `prefix` simply compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// "a/b/c" becomes "a::b::c".
std::string slashes_to_colons(std::string_view s) { return text::replace_all(s, "/", "::"); }

// The position of each name is also its bit in a listing's index-file mask, so reordering this
// array changes what stored masks mean. Seven names fit easily in 32 bits.
constexpr std::array<std::string_view, 7> kIndexFiles = {"index.ts",  "index.js",     "index.tsx", "index.jsx",
                                                         "index.mjs", "index.svelte", "index.vue"};

// Uses the error_code overloads: a failed or denied check reads as "no index" and never throws.
bool directory_has_index(const std::filesystem::path& dir) {
  std::error_code ec;
  // Most specifiers name files, so one failing probe settles them.
  if (!std::filesystem::is_directory(dir, ec)) return false;
  for (std::string_view name : kIndexFiles) {
    if (std::filesystem::is_regular_file(dir / name, ec)) return true;
  }
  return false;
}

// "lib::ui" under package_dir becomes package_dir/lib/ui.
std::filesystem::path module_directory(const std::filesystem::path& package_dir, std::string_view module_path) {
  return package_dir / text::replace_all(module_path, "::", "/");
}

// When the context carries IndexProbes, its cached answer is used. Otherwise the file system is
// probed under the package directory, and with no package directory the path is returned
// unchanged.
std::string with_index(std::string module_path, const ScanContext& context) {
  if (context.index_probes != nullptr) {
    if (context.index_probes->has_index(module_path)) module_path += "::index";
    return module_path;
  }
  return resolve_to_index_if_directory(std::move(module_path), context.package_dir);
}

// Both resolvers share the cases; only the item differs. Without `item` it
// is derived from the specifier.
DependencyReference resolve(std::string_view specifier, const std::optional<std::string_view>& item,
                            const ScanContext& context) {
  // Builds a reference inside the importing package. Without an explicit item, the last segment
  // becomes the item: "src::a" gives "a".
  auto local = [&](std::string module_path) {
    std::string it = item ? std::string(*item) : extract_item_from_path(module_path);
    return DependencyReference(context.package_name, std::move(module_path), std::move(it));
  };
  auto chosen = [&](std::string_view derived) { return std::string(item ? *item : derived); };

  // The workspace resolver is tried first and skipped for an empty specifier. When it finds
  // nothing, the textual rules below decide.
  if (context.resolver != nullptr && !specifier.empty()) {
    if (std::optional<ResolvedModule> found =
            context.resolver->resolve(specifier, context.importer_dir, context.path_mapping)) {
      // A file of no member is no module of the importing package.
      if (found->outside) return DependencyReference::external(std::move(found->package), chosen(found->item));
      return DependencyReference(std::move(found->package), std::move(found->module_path), chosen(found->item));
    }
  }

  // Any specifier starting with "." counts as relative. From "web::src::page", "../a.ts" gives
  // module "a", and "./b" gives "src::b" (or "src::b::index" when b is a directory with an index
  // file).
  if (starts_with(specifier, ".")) {
    return local(with_index(normalize_relative_path(specifier, context.current_module), context));
  }
  // The bare alias always maps to "lib::index" without probing the disk.
  if (specifier == "$lib") {
    return DependencyReference(context.package_name, std::string("lib::index"), chosen(kDefault));
  }
  if (starts_with(specifier, "$lib/")) {
    // "$lib/x/y.ts" gives "lib::x::y", then the index probe.
    return local(with_index(normalize_sveltekit_lib_path(specifier.substr(5)), context));
  }
  if (starts_with(specifier, "~/") || starts_with(specifier, "@/")) {
    // "~/a/b.vue" and "@/a/b.vue" both give "a::b". This test runs before the scoped-name rule, so
    // "@/" is never read as a scope.
    return local(with_index(slashes_to_colons(strip_js_extensions(specifier.substr(2))), context));
  }
  if (starts_with(specifier, "@")) {
    // @scope/name/rest: at most three pieces, the third keeping its slashes.
    const std::size_t first = specifier.find('/');
    // A lone "@scope" is an external reference named by the whole specifier.
    if (first == std::string_view::npos) {
      return DependencyReference::external(std::string(specifier), chosen(kDefault));
    }
    const std::size_t second = specifier.find('/', first + 1);
    // With no second slash, `substr(0, npos)` keeps the whole specifier as the name and there is
    // no rest.
    const std::string name(specifier.substr(0, second));
    const std::optional<std::string> rest =
        second == std::string_view::npos ? std::nullopt
                                         : std::optional<std::string>(specifier.substr(second + 1));
    if (context.is_package_name(name)) {
      // The rest keeps its slashes here and is not converted to "::": "@s/n/a/b" in the workspace
      // gives module "a/b" with item "a/b", and "@s/n" alone gives "index" with item "default".
      return DependencyReference(name, rest.value_or("index"), chosen(rest ? *rest : kDefault));
    }
    return DependencyReference::external(name, chosen(rest ? *rest : kDefault));
  }
  // An unscoped path: "ui/button" gives package ui, module "button". "lodash/fp" gives external
  // lodash with item "fp" because lodash is declared. For an undeclared "x/y", the rest is dropped
  // and the item is "default".
  const std::size_t slash = specifier.find('/');
  if (slash != std::string_view::npos) {
    const std::string name(specifier.substr(0, slash));
    const std::string rest(specifier.substr(slash + 1));
    if (context.is_package_name(name)) return DependencyReference(name, rest, chosen(rest));
    if (context.is_declared_name(name)) return DependencyReference::external(name, chosen(rest));
    return DependencyReference::external(name, chosen(kDefault));
  }
  // A bare name is either a workspace package (module "index") or an external one; either way the
  // item is "default".
  std::string name(specifier);
  if (context.is_package_name(name)) {
    return DependencyReference(std::move(name), std::string("index"), chosen(kDefault));
  }
  return DependencyReference::external(std::move(name), chosen(kDefault));
}

}  // namespace

// Without an explicit item, the item comes from the path or is "default".
DependencyReference parse_import_path(std::string_view specifier, const ScanContext& context) {
  return resolve(specifier, std::nullopt, context);
}

// An explicit item always overrides the derived one; the module path is resolved the same way.
DependencyReference parse_import_with_item(std::string_view specifier, std::string_view item,
                                           const ScanContext& context) {
  return resolve(specifier, item, context);
}

// Extensions are stripped before splitting. Empty pieces and "." are skipped. A ".." above the
// package root is dropped without error, so "../../x" from "web::src::page" gives "x".
std::string normalize_relative_path(std::string_view specifier, std::string_view current_module) {
  const std::string_view stripped = strip_js_extensions(specifier);

  // The file's directory within the package: the module text without the
  // package name in front and the file's own name at the end.
  std::vector<std::string_view> segments;
  const std::size_t package_end = current_module.find("::");
  // Without "::", the current module has no package prefix, so the specifier resolves from the
  // package root.
  const std::string_view within =
      package_end == std::string_view::npos ? std::string_view{} : current_module.substr(package_end + 2);
  const std::size_t last = within.rfind("::");
  // A file at the package root ("web::page") has no "::" after its package, so its directory is
  // empty.
  const std::string_view directory =
      last != std::string_view::npos && last != 0 ? within.substr(0, last) : std::string_view{};
  // A rough upper bound on the segment count, to avoid regrowth.
  segments.reserve(directory.size() / 2 + stripped.size() / 2 + 2);
  if (!directory.empty()) text::for_each_piece(directory, "::", [&](std::string_view piece) { segments.push_back(piece); });

  text::for_each_piece(stripped, "/", [&](std::string_view piece) {
    if (piece.empty() || piece == ".") return;
    if (piece == "..") {
      if (!segments.empty()) segments.pop_back();
      return;
    }
    segments.push_back(piece);
  });
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += "::";
    out += segments[i];
  }
  return out;
}

std::string resolve_to_index_if_directory(std::string module_path,
                                          const std::optional<std::filesystem::path>& package_dir) {
  // Without a package directory, or when the directory holds no index file, the path is returned
  // unchanged.
  if (!package_dir || !directory_has_index(module_directory(*package_dir, module_path))) return module_path;
  return module_path + "::index";
}

// "a::b::c" gives "c". A path without "::" is its own item.
std::string extract_item_from_path(std::string_view module_path) {
  const std::size_t last = module_path.rfind("::");
  return std::string(last == std::string_view::npos ? module_path : module_path.substr(last + 2));
}

// "x/y.ts" gives "lib::x::y".
std::string normalize_sveltekit_lib_path(std::string_view rest) {
  return "lib::" + slashes_to_colons(strip_js_extensions(rest));
}

// Only the first matching suffix is stripped. Compound suffixes come before their tails, so
// "a.svelte.ts" and "a.d.ts" lose the whole suffix and become "a", not "a.svelte" or "a.d".
std::string_view strip_js_extensions(std::string_view text) {
  static constexpr std::array<std::string_view, 15> kSuffixes = {
      ".svelte.ts", ".svelte.js", ".d.ts", ".d.mts", ".d.cts", ".svelte", ".vue", ".tsx",
      ".jsx",       ".mts",       ".cts",  ".mjs",   ".cjs",   ".ts",     ".js"};
  for (std::string_view suffix : kSuffixes) {
    if (text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix) {
      return text.substr(0, text.size() - suffix.size());
    }
  }
  return text;
}

}  // namespace quillbarrow::scanner::javascript::module_scanner

namespace quillbarrow::scanner::javascript {

namespace {

// A path of names only: no empty piece (an absolute path, "a//b"), no "." or
// "..", no NUL byte. Only such a path names the entry of its parent's listing
// that the file system would find.
bool is_plain_relative_path(std::string_view path) {
  // Splits on "/" and rejects at the first bad piece: "a/b" passes, while "", "/a", "a/" and
  // "a/./b" fail.
  if (path.find('\0') != std::string_view::npos) return false;
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view piece = path.substr(start, end - start);
    if (piece.empty() || piece == "." || piece == "..") return false;
    if (end == path.size()) return true;
    start = end + 1;
  }
}

// Plain ASCII is lowered in place. Other text goes through the library's full lower-casing. Stored
// names and looked-up names both pass through here, so binary searches compare like with like.
std::string lower_name(std::string name) {
  if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return name;
  }
  return support::text::to_lower(name);
}

}  // namespace

// Seeds the cache with a listing read elsewhere; an empty directory means the package root. Index
// files named in `files` set bits, which later spare the `is_file` check. `emplace` keeps any
// listing already cached for that directory.
void IndexProbes::remember_listing(std::string_view directory, std::vector<std::string> names,
                                   const std::vector<std::string_view>& files) {
  if (!directory.empty() && !is_plain_relative_path(directory)) return;  // no probe asks for it
  Listing listed;
  listed.state = Listing::State::Listed;
  for (std::string_view file : files) {
    // Matching against the index-file names is exact and case-sensitive; the bit is the name's
    // position in kIndexFiles.
    const auto index = std::find(module_scanner::kIndexFiles.begin(), module_scanner::kIndexFiles.end(), file);
    if (index != module_scanner::kIndexFiles.end()) {
      listed.index_files |= std::uint32_t{1} << (index - module_scanner::kIndexFiles.begin());
    }
  }
  listed.lower_names = std::move(names);
  for (std::string& name : listed.lower_names) name = lower_name(std::move(name));
  // Sorted so that `listing` and `probe` can use binary search.
  std::sort(listed.lower_names.begin(), listed.lower_names.end());
  listings_.emplace(std::string(directory), std::move(listed));
}

// Returns the cached listing. Otherwise the answer is derived from the parent's listing when that
// settles it, and the directory is read only as a last resort.
const IndexProbes::Listing& IndexProbes::listing(const std::string& directory) {
  if (const auto it = listings_.find(directory); it != listings_.end()) return it->second;
  Listing listed;
  // A directory whose parent was listed without it is not there: most
  // specifiers of an alias that names no real directory end here.
  if (!directory.empty()) {
    // For "a/b" the parent is "a" and the base is "b". For "a" the parent is "" (the package
    // root).
    const std::size_t slash = directory.rfind('/');
    const std::string_view base =
        slash == std::string::npos ? std::string_view(directory) : std::string_view(directory).substr(slash + 1);
    const auto parent = listings_.find(slash == std::string::npos ? std::string() : directory.substr(0, slash));
    // A parent that is missing, or listed without the base name (compared in lower case), makes
    // the child missing without any read. An unknown or uncached parent settles nothing.
    if (parent != listings_.end() &&
        (parent->second.state == Listing::State::Missing ||
         (parent->second.state == Listing::State::Listed &&
          !std::binary_search(parent->second.lower_names.begin(), parent->second.lower_names.end(),
                              lower_name(std::string(base)))))) {
      listed.state = Listing::State::Missing;
      // Cached as missing, so later asks for the same directory skip the parent check too.
      return listings_.emplace(directory, std::move(listed)).first->second;
    }
  }
  const std::filesystem::path path = directory.empty() ? package_dir_ : package_dir_ / directory;
  const support::DirectoryListing read = tree_.list(path);
  if (!read->opened) {
    // Nothing can be found below a directory that is not there; any other
    // failure (no permission to list, too many open files) leaves the
    // answer to the probe itself.
    listed.state = read->error == ENOENT || read->error == ENOTDIR ? Listing::State::Missing : Listing::State::Unknown;
  } else {
    // A listing that opened but failed partway keeps the entries it read, yet is marked unknown,
    // so `probe` falls back to the file system for it.
    listed.state = read->error == 0 ? Listing::State::Listed : Listing::State::Unknown;
    for (const support::ListedEntry& entry : read->entries) listed.lower_names.push_back(lower_name(entry.name));
    std::sort(listed.lower_names.begin(), listed.lower_names.end());
  }
  // Two threads listing the same directory at once agree on what they found.
  return listings_.emplace(directory, std::move(listed)).first->second;
}

// Answers are memoized per thread, keyed by module path. "a::b" is probed as the relative path
// "a/b".
bool IndexProbes::has_index(const std::string& module_path) {
  std::unordered_map<std::string, bool>& known = known_.local();
  if (const auto it = known.find(module_path); it != known.end()) return it->second;
  const bool found = probe(support::text::replace_all(module_path, "::", "/"));
  known.emplace(module_path, found);
  return found;
}

bool IndexProbes::probe(const std::string& relative) {
  // Paths that are not plain cannot be matched against listings, so they go straight to the file
  // system.
  if (!is_plain_relative_path(relative)) return module_scanner::directory_has_index(package_dir_ / relative);
  // Most paths are not in their parent's listing: no directory to look at.
  const std::size_t slash = relative.rfind('/');
  const Listing& parent = listing(slash == std::string::npos ? std::string() : relative.substr(0, slash));
  if (parent.state == Listing::State::Missing) return false;
  // With no slash, `slash + 1` wraps to 0 and the whole path is the base name. A name missing from
  // a fully read parent listing ends the probe with no further reads.
  if (parent.state == Listing::State::Listed &&
      !std::binary_search(parent.lower_names.begin(), parent.lower_names.end(), lower_name(relative.substr(slash + 1)))) {
    return false;
  }
  // A directory that lists is one; only the index files it names can be
  // regular files.
  const std::filesystem::path dir = package_dir_ / relative;
  // The directory's own listing: missing means no index, and unknown falls back to the file-system
  // check.
  const Listing& entries = listing(relative);
  if (entries.state == Listing::State::Missing) return false;
  if (entries.state == Listing::State::Unknown) return module_scanner::directory_has_index(dir);
  // A bit set from a seeded listing already proves a regular file. Otherwise a name in the listing
  // could be a directory, so `is_file` confirms it. The index-file names are lower case, so they
  // can be searched directly in the lowered list.
  for (std::size_t i = 0; i < module_scanner::kIndexFiles.size(); ++i) {
    if ((entries.index_files & (std::uint32_t{1} << i)) != 0) return true;
    const std::string_view name = module_scanner::kIndexFiles[i];
    if (std::binary_search(entries.lower_names.begin(), entries.lower_names.end(), name) && tree_.is_file(dir / name)) {
      return true;
    }
  }
  // None of the index files is present as a regular file.
  return false;
}

}  // namespace quillbarrow::scanner::javascript
