/*
 * Maps the import specifiers of workspace scripts to the package, module path and item they name.
 * resolve builds a key for each specifier and caches the answer. resolve_uncached tries relative
 * paths first, then the paths and baseUrl of the nearest tsconfig or jsconfig, then the importing
 * package's "#" imports, then a workspace package by name through its package.json exports and
 * entry fields. read_mapping reads configurations, following extends and references, and
 * mapping_for gives each directory its nearest one. find_file turns a written path into an
 * existing file as the compiler would, and in_package names that file's block within its owning
 * package.
 */
#include "scanner/javascript/workspace_resolver.h"

#include <algorithm>
#include <cerrno>
#include <array>
#include <utility>

#include "codec/codec.h"
#include "scanner/block_names.h"
#include "scanner/javascript/import_resolver.h"
#include "scanner/javascript/module_scanner.h"
#include "scanner/javascript/package_finder.h"
#include "support/paths.h"
#include "support/text.h"

namespace quillbarrow::scanner::javascript {
namespace {

namespace stdfs = std::filesystem;
namespace text = support::text;
using nlohmann::json;

// How far `extends` chains and nested `exports` conditions are followed: no
// real configuration comes near it, a hostile one stops there.
constexpr int kMaxDepth = 32;

// An empty side gives the other side unchanged, so the root package, whose path is "", joins
// without a leading "/": join("", "package.json") is "package.json", and join("web", "src") is
// "web/src".
std::string join(std::string_view dir, std::string_view rest) {
  if (dir.empty()) return std::string(rest);
  if (rest.empty()) return std::string(dir);
  std::string out(dir);
  out += '/';
  out += rest;
  return out;
}

// The root is "": "a/b/c.ts" gives "a/b", and "c.ts" gives "". "" itself gives "", which is where
// owner and mapping_for stop climbing.
std::string_view parent_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The text of a tsconfig file made plain JSON: comments and commas before
// a closing bracket removed, strings kept as they are.
std::string without_comments(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '"') {
      const std::size_t start = i;
      for (++i; i < in.size() && in[i] != '"'; ++i) {
        if (in[i] == '\\') ++i;
      }
      // i stops on the closing quote, or at in.size() for a string left open, and the min keeps
      // the copied range inside the input; a string from 4 to its quote at 9 copies 6 characters.
      out.append(in.substr(start, std::min(i, in.size() - 1) - start + 1));
    } else if (c == '/' && i + 1 < in.size() && in[i + 1] == '/') {
      while (i < in.size() && in[i] != '\n') ++i;
      // The comment's text goes but a newline stays (the loop's ++i steps past the one in the
      // input), so in "a, // last\n]" the comma is still seen as trailing.
      out += '\n';
    } else if (c == '/' && i + 1 < in.size() && in[i + 1] == '*') {
      const std::size_t end = in.find("*/", i + 2);
      i = end == std::string_view::npos ? in.size() : end + 1;
      out += ' ';
    } else if (c == ']' || c == '}') {
      // A comma with only white space between it and the bracket goes.
      std::size_t back = out.size();
      while (back > 0 && (out[back - 1] == ' ' || out[back - 1] == '\n' || out[back - 1] == '\r' ||
                          out[back - 1] == '\t')) {
        --back;
      }
      if (back > 0 && out[back - 1] == ',') out.erase(back - 1, 1);
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

// A non-object and an absent key both give null, so lookups can be chained on any JSON value
// without checking its type first.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(std::string(key));
  return found == object.end() ? nullptr : &*found;
}

// A member that is present but not a string counts as absent.
std::optional<std::string> string_member(const json& object, std::string_view key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The part of `specifier` a pattern with one "*" matches; none when it does
// not match.
std::optional<std::string_view> star_match(std::string_view pattern, std::string_view specifier) {
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return std::nullopt;
  const std::string_view prefix = pattern.substr(0, star);
  const std::string_view suffix = pattern.substr(star + 1);
  if (specifier.size() < prefix.size() + suffix.size() || !specifier.starts_with(prefix) ||
      !ends_with(specifier, suffix)) {
    return std::nullopt;
  }
  return specifier.substr(prefix.size(), specifier.size() - prefix.size() - suffix.size());
}

std::string substitute(std::string_view target, std::string_view star) {
  const std::size_t at = target.find('*');
  if (at == std::string_view::npos) return std::string(target);
  return text::replace_all(target, "*", star);
}

// The conditions an `exports` object is read with: the configuration's own
// (customConditions) first, then types, import, default, require.
using Conditions = std::span<const std::string>;

// The targets an `exports` value names, in the order they are tried: a
// string, each element of an array, the conditions of an object in the
// order above.
void export_targets(const json& value, std::string_view star, Conditions custom, int depth,
                    std::vector<std::string>& out) {
  // Bounds the nesting of arrays and condition objects. Every condition present is followed, not
  // only the first, so {"import": "./a.mjs", "require": "./a.cjs"} yields both targets, import
  // first, and the caller keeps the first that names a file. Conditions in neither list, such as
  // "node" or "browser", are not read.
  if (depth > kMaxDepth) return;
  if (value.is_string()) {
    out.push_back(substitute(value.get<std::string>(), star));
  } else if (value.is_array()) {
    for (const json& element : value) export_targets(element, star, custom, depth + 1, out);
  } else if (value.is_object()) {
    for (const std::string& condition : custom) {
      if (const json* inner = member(value, condition)) export_targets(*inner, star, custom, depth + 1, out);
    }
    for (std::string_view condition : {"types", "import", "default", "require"}) {
      if (const json* inner = member(value, condition)) export_targets(*inner, star, custom, depth + 1, out);
    }
  }
}

// Whether an `exports` object maps subpaths (its keys begin with ".")
// rather than naming conditions for the package itself.
bool maps_subpaths(const json& exports) {
  // nlohmann::json keeps object keys sorted, so begin() is the smallest key, and "." sorts before
  // the letters that condition names start with. An empty object maps no subpath.
  return exports.is_object() && !exports.empty() && exports.begin().key().starts_with(".");
}

// The targets a map of subpaths (`exports`, or `imports` with its "#"
// keys) gives for `subpath`.
std::vector<std::string> subpath_targets(const json& map, std::string_view subpath, Conditions custom) {
  std::vector<std::string> out;
  // An exact key, such as "./package.json", wins outright and takes no star.
  if (const json* exact = member(map, subpath)) {
    export_targets(*exact, "", custom, 0, out);
    return out;
  }
  // The pattern with the longest part before its "*" wins.
  const json* best = nullptr;
  std::size_t best_prefix = 0;
  std::string_view best_star;
  for (const auto& [key, value] : map.items()) {
    const std::optional<std::string_view> star = star_match(key, subpath);
    if (star && (best == nullptr || key.find('*') > best_prefix)) {
      best = &value;
      best_prefix = key.find('*');
      best_star = *star;
    }
  }
  if (best != nullptr) export_targets(*best, best_star, custom, 0, out);
  return out;
}

// The targets `exports` gives for `subpath` ("." or "./rest").
std::vector<std::string> exports_for(const json& exports, std::string_view subpath, Conditions custom) {
  // A string, array or conditions object gives targets only for the package root: "exports":
  // "./index.js" answers ".", while "./x" gets none and is left to the caller's plain path
  // guesses.
  if (maps_subpaths(exports)) return subpath_targets(exports, subpath, custom);
  std::vector<std::string> out;
  if (subpath == ".") export_targets(exports, "", custom, 0, out);
  return out;
}

// The text of each string of a JSON array; none when the value is no array.
std::optional<std::vector<std::string>> string_list(const json* value) {
  // Non-string elements are skipped. An empty array gives an empty list, not none, so "include":
  // [] is kept as set and covers nothing.
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const json& element : *value) {
    if (element.is_string()) out.push_back(element.get<std::string>());
  }
  return out;
}

constexpr std::string_view kConfigDir = "${configDir}";

// A path a configuration in `dir` writes, root-relative: below `dir`, or,
// where it begins with ${configDir}, below `leaf`, the directory of the
// configuration being resolved (which may extend the one writing it). None
// when it climbs above the root.
std::optional<std::string> config_path(std::string_view dir, std::string_view entry, std::string_view leaf) {
  // The rest after ${configDir} keeps its leading "/", which normalizing drops. With leaf
  // "apps/web", "${configDir}/src" gives "apps/web/src" whichever configuration wrote it.
  if (entry.starts_with(kConfigDir)) return normalize_workspace_path(join(leaf, entry.substr(kConfigDir.size())));
  return normalize_workspace_path(join(dir, entry));
}

// A `files`, `include` or `exclude` entry of a configuration in `dir`,
// root-relative; an entry whose last name holds no ".", "*" or "?" names a
// directory and everything below it. None when it climbs above the root.
std::optional<std::string> config_pattern(std::string_view dir, std::string_view entry, bool directories,
                                          std::string_view leaf) {
  std::optional<std::string> pattern = config_path(dir, entry, leaf);
  if (!pattern || !directories) return pattern;
  const std::string_view last = std::string_view(*pattern).substr(pattern->rfind('/') + 1);
  if (last.find_first_of(".*?") == std::string_view::npos) *pattern = join(*pattern, "**/*");
  return pattern;
}

std::optional<std::vector<std::string>> config_patterns(const json& config, std::string_view key,
                                                         std::string_view dir, bool directories,
                                                         std::string_view leaf) {
  // A key that is absent or not an array gives none, so the caller keeps what the extended
  // configurations set. Entries that climb above the root are dropped one by one.
  std::optional<std::vector<std::string>> entries = string_list(member(config, key));
  if (!entries) return std::nullopt;
  std::vector<std::string> out;
  for (const std::string& entry : *entries) {
    if (std::optional<std::string> pattern = config_pattern(dir, entry, directories, leaf)) out.push_back(std::move(*pattern));
  }
  return out;
}

// Whether a root-relative pattern matches `file`, or with `prefix` a
// directory above it (an exclude pattern leaves out all below what it
// matches). In an include pattern no wildcard takes a leading ".", and "**"
// passes over no dot-directory and no package directory.
bool pattern_matches(std::string_view pattern, std::string_view file, bool prefix) {
  // Keeps a set of states over the globs: states[i] set means the first i globs matched the names
  // read so far. close lets a "**" match no name by also setting the state after it. Each name of
  // the file moves every live state: a "**" keeps its state, and any other glob moves past itself
  // when it matches the name. With prefix, it is enough for some leading names to use up all the
  // globs, so exclude "pkg/tmp*" matches the directory "pkg/tmpdir" and leaves out
  // "pkg/tmpdir/a.ts".
  std::vector<std::string_view> globs;
  text::for_each_piece(pattern, "/", [&](std::string_view piece) { globs.push_back(piece); });
  std::vector<char> states(globs.size() + 1, 0);
  auto close = [&](std::vector<char>& at) {
    for (std::size_t i = 0; i < globs.size(); ++i) {
      if (at[i] && globs[i] == "**") at[i + 1] = 1;
    }
  };
  states[0] = 1;
  close(states);
  bool matched = false;
  text::for_each_piece(file, "/", [&](std::string_view name) {
    if (matched) return;
    std::vector<char> next(states.size(), 0);
    const bool hidden = name.starts_with('.');
    for (std::size_t i = 0; i < globs.size(); ++i) {
      if (!states[i]) continue;
      const std::string_view glob = globs[i];
      if (glob == "**") {
        // In include mode, "**" does not enter a hidden name or a package directory, and a glob
        // starting with "*" or "?" does not take a hidden name. A written name such as
        // ".storybook" still matches. An exclude pattern (prefix) is held to none of these limits.
        if (prefix || (!hidden && name != "node_modules" && name != "bower_components" && name != "jspm_packages")) {
          next[i] = 1;
        }
      } else if ((prefix || !hidden || !(glob.starts_with('*') || glob.starts_with('?'))) &&
                 package_finder::matches_component_glob(glob, name)) {
        next[i + 1] = 1;
      }
    }
    close(next);
    states = std::move(next);
    if (prefix && states.back()) matched = true;
  });
  return matched || states.back() != 0;
}

}  // namespace

// Decides whether a file falls under this configuration: it is named in files, or matched by
// include, or lies anywhere below config_dir when neither is set. Exclude only takes back what
// include brought in, so a file named in files stays. With files set and include not, nothing else
// is covered; files ["main.ts"] leaves out "util.ts".
bool PathMapping::covers(std::string_view file) const {
  if (files && std::find(files->begin(), files->end(), file) != files->end()) return true;
  bool included = false;
  if (include) {
    included = std::any_of(include->begin(), include->end(),
                           [&](const std::string& pattern) { return pattern_matches(pattern, file, false); });
  } else if (!files) {
    included = pattern_matches(join(config_dir, "**/*"), file, false);
  }
  if (!included) return false;
  if (exclude) {
    return std::none_of(exclude->begin(), exclude->end(),
                        [&](const std::string& pattern) { return pattern_matches(pattern, file, true); });
  }
  return true;
}

// Stricter than covers: without include, only the named files count, and script extensions need
// allow_js, so with allow_js off an included "a.js" is not listed but "a.ts" is. out_dir is
// checked only when no exclude is set.
bool PathMapping::lists(std::string_view file) const {
  if (files && std::find(files->begin(), files->end(), file) != files->end()) return true;
  if (!include) return false;
  const std::optional<std::string_view> ext = support::paths::extension(file);
  if (!allow_js && (ext == "js" || ext == "jsx" || ext == "mjs" || ext == "cjs")) return false;
  if (std::none_of(include->begin(), include->end(),
                   [&](const std::string& pattern) { return pattern_matches(pattern, file, false); })) {
    return false;
  }
  if (exclude) {
    return std::none_of(exclude->begin(), exclude->end(),
                        [&](const std::string& pattern) { return pattern_matches(pattern, file, true); });
  }
  return !out_dir || !pattern_matches(*out_dir, file, true);
}

struct WorkspaceResolver::Manifest {
  // exports is kept when it is present and not null, whatever its type. imports is kept only when
  // it is an object, since only a key map can be matched.
  std::optional<json> exports;
  std::optional<json> imports;  // "#name" specifiers of the package's own files
  std::vector<std::string> entries;  // module, main, types, as given
};

std::string file_block_name(std::string_view file_name) {
  return std::string(module_scanner::strip_js_extensions(file_name));
}

// Directories become "::"-separated segments followed by the file's block name:
// "ui/forms/field.tsx" gives "ui::forms::" and then the block name of "field.tsx". A file at the
// top gives its block name alone.
std::string file_module_path(std::string_view relative) {
  const std::size_t slash = relative.rfind('/');
  if (slash == std::string_view::npos) return file_block_name(relative);
  return text::replace_all(relative.substr(0, slash), "/", "::") + "::" + file_block_name(relative.substr(slash + 1));
}

// Gives the full file name to a script whose stem a sibling earlier in kOrder also has. The shared
// block namer's answer stands when it changed the stem or when nothing was stripped. Otherwise,
// with "a.ts" and "a.js" side by side, "a.ts" stops at its own suffix and keeps the stem, while
// "a.js" meets "a.ts" first and is named "a.js". Config files beside it do not count.
std::string script_block_name(const stdfs::path& file, std::string_view file_name,
                              const support::TreeListing& listing) {
  // The suffixes of one block name in the order the compiler tries them.
  static constexpr std::array<std::string_view, 15> kOrder = {
      ".ts",  ".tsx",   ".d.ts",   ".js",  ".jsx",   ".mts", ".d.mts",    ".mjs",
      ".cts", ".d.cts", ".cjs", ".svelte", ".vue", ".svelte.ts", ".svelte.js"};
  const std::string stem = file_block_name(file_name);
  std::string name = scanner::file_block_name(file, stem, listing);
  if (name != stem || stem.size() == file_name.size()) return name;
  const std::string_view own = file_name.substr(stem.size());
  const stdfs::path parent = file.parent_path();
  // One listing answers for every sibling, where the walk has it.
  const support::ListedDirectory* listed = listing.find(parent);
  // A partial listing cannot show that a sibling is absent, so in that case each sibling is asked
  // of the tree listing path by path.
  if (listed != nullptr && !listed->whole()) listed = nullptr;
  for (std::string_view suffix : kOrder) {
    if (suffix == own) break;
    const std::string sibling = stem + std::string(suffix);
    const support::ListedEntry* entry = listed != nullptr ? listed->find(sibling) : nullptr;
    const bool there = listed != nullptr ? entry != nullptr && entry->is_file() : listing.is_file(parent / sibling);
    if (there && !module_scanner::is_config_file(parent / sibling)) return std::string(file_name);
  }
  return name;
}

// Collects the top-level names inside a package's "src": each directory, and the block name of
// each script, leaving out dot entries, node_modules and config files. An "src" that cannot be
// opened gives an empty set, and in_package then renames nothing.
NameSet folded_src_names(const stdfs::path& package_dir, const support::TreeListing& listing) {
  NameSet names;
  const stdfs::path src = package_dir / "src";
  const support::DirectoryListing listed = listing.list(src);
  if (!listed->opened) return names;
  for (const support::ListedEntry& entry : listed->entries) {
    if (entry.name.starts_with('.') || entry.name == "node_modules") continue;
    if (entry.is_directory()) {
      names.insert(entry.name);
    } else if (entry.is_file()) {
      const stdfs::path file = src / entry.name;
      if (!module_scanner::is_javascript_file(file) || module_scanner::is_config_file(file)) continue;
      names.insert(script_block_name(file, entry.name, listing));
    }
  }
  return names;
}

// Renames a top block outside "src" that clashes with one folded from "src". A directory becomes
// "./name". A file takes its full file name, or "./" and the file name when that clashes too. With
// "src/utils/" present, a root "utils.ts" is named "utils.ts" and a root "utils/" is named
// "./utils".
std::string root_block_name(std::string name, std::string_view file_name, bool directory, const NameSet& src_names) {
  if (!src_names.contains(name)) return name;
  if (directory || src_names.contains(file_name)) return "./" + std::string(directory ? name : file_name);
  return std::string(file_name);
}

// Drops empty and "." pieces and folds "..", so doubled, leading or trailing slashes go:
// "a/./b/../c/" gives "a/c", while "a/../../b" climbs above the root and gives none. "" and "."
// both give "", the root itself.
std::optional<std::string> normalize_workspace_path(std::string_view path) {
  std::vector<std::string_view> pieces;
  bool climbed = false;
  text::for_each_piece(path, "/", [&](std::string_view piece) {
    if (piece.empty() || piece == ".") return;
    if (piece == "..") {
      if (pieces.empty()) climbed = true;
      else pieces.pop_back();
      return;
    }
    pieces.push_back(piece);
  });
  if (climbed) return std::nullopt;
  std::string out;
  for (std::string_view piece : pieces) {
    if (!out.empty()) out += '/';
    out += piece;
  }
  return out;
}

WorkspaceResolver::WorkspaceResolver(stdfs::path root, std::span<const core::BuildingBlock> packages,
                                     const support::TreeListing& listing)
    : root_(std::move(root)), listing_(listing), boundary_(root_) {
  // Each package is indexed by its slash path and by its name. try_emplace keeps the first of two
  // packages that share a path or a name. The per-package slots and once_flags are sized here and
  // nowhere else, so their indexes match packages_.
  for (const core::BuildingBlock& block : packages) {
    const std::string path = support::paths::to_slash_text(block.path);
    by_path_.try_emplace(path, packages_.size());
    by_name_.try_emplace(block.name, packages_.size());
    packages_.push_back({block.name, path});
  }
  manifests_.resize(packages_.size());
  manifest_read_ = std::make_unique<std::once_flag[]>(packages_.size());
  src_names_.resize(packages_.size());
  src_names_read_ = std::make_unique<std::once_flag[]>(packages_.size());
}

const NameSet& WorkspaceResolver::src_names(std::size_t package) const {
  // call_once lets the first caller list "src" while any other caller waits, so each set is built
  // once. A package at the root (path "") lists root_/src.
  std::call_once(src_names_read_[package], [&] {
    const std::string& path = packages_[package].path;
    src_names_[package] =
        std::make_unique<NameSet>(folded_src_names(path.empty() ? root_ : root_ / path, listing_));
  });
  return *src_names_[package];
}

const WorkspaceResolver::Manifest& WorkspaceResolver::manifest(std::size_t package) const {
  // A missing, unreadable or non-object package.json leaves an empty manifest, cached like a full
  // one. It is read as strict JSON, with no comments stripped. The entries keep the order module,
  // main, types, typings, which resolve_package tries in turn.
  std::call_once(manifest_read_[package], [&] {
    auto manifest = std::make_unique<Manifest>();
    const std::optional<json> read = read_json(join(packages_[package].path, "package.json"), false);
    if (read && read->is_object()) {
      if (const json* exports = member(*read, "exports"); exports != nullptr && !exports->is_null()) {
        manifest->exports = *exports;
      }
      if (const json* imports = member(*read, "imports"); imports != nullptr && imports->is_object()) {
        manifest->imports = *imports;
      }
      for (std::string_view key : {"module", "main", "types", "typings"}) {
        if (std::optional<std::string> entry = string_member(*read, key)) manifest->entries.push_back(std::move(*entry));
      }
    }
    manifests_[package] = std::move(manifest);
  });
  return *manifests_[package];
}

WorkspaceResolver::~WorkspaceResolver() = default;

std::optional<json> WorkspaceResolver::read_json(const std::string& file, bool comments) const {
  // Paths are root-relative, with "" standing for root_ itself. Every failure (no such file, a
  // failed read, bad JSON) gives none alike. With comments set, the text is first made plain JSON.
  const stdfs::path path = file.empty() ? root_ : root_ / file;
  if (!listing_.is_file(path)) return std::nullopt;
  support::Result<std::string> content = read_workspace_file(path, boundary_);
  if (!content) return std::nullopt;
  support::Result<json> value = codec::read_json_value(comments ? without_comments(*content) : *content);
  if (!value) return std::nullopt;
  return std::move(value).value();
}

bool WorkspaceResolver::is_file(std::string_view path) const {
  // An empty path would name root_ itself, which is never a file.
  if (path.empty()) return false;
  const stdfs::path full = root_ / stdfs::path(path);
  return listing_.is_file(full);
}

const support::ListedDirectory& WorkspaceResolver::directory_listing(const stdfs::path& dir) const {
  if (const auto found = listings_.find(dir.native()); found != listings_.end()) return *found->second;
  // Two threads reading the same directory at once agree on what they found.
  return *listings_.emplace(dir.native(), listing_.list(dir)).first->second;
}

std::optional<std::string> WorkspaceResolver::find_file(std::string_view base) const {
  // An empty base, the package root itself, finds nothing. Answers that find nothing are cached
  // too, so a missing file is looked for only once.
  if (base.empty()) return std::nullopt;
  // The same paths come back from the many configurations of a workspace
  // naming one package's files.
  std::string key(base);
  if (const auto found = files_.find(key); found != files_.end()) return found->second;
  std::optional<std::string> file = find_file_uncached(base);
  // Two threads looking for the same file at once agree on what they found.
  files_.emplace(std::move(key), file);
  return file;
}

std::optional<std::string> WorkspaceResolver::find_file_uncached(std::string_view base) const {
  // As the compiler tries them: a name without an extension never gets
  // one of the module-kind extensions (.mts, .cjs, ...) added.
  static constexpr std::array<std::string_view, 5> kAdded = {".ts", ".tsx", ".d.ts", ".js", ".jsx"};
  static constexpr std::array<std::string_view, 7> kIndexes = {
      "/index.ts", "/index.tsx", "/index.d.ts", "/index.js", "/index.jsx", "/index.svelte", "/index.vue"};
  // A script name written with its output extension names the source first.
  struct Swap {
    std::string_view written;
    std::array<std::string_view, 3> sources;
  };
  static constexpr std::array<Swap, 4> kSwaps = {Swap{".js", {".ts", ".tsx", ".d.ts"}},
                                                 Swap{".jsx", {".tsx", ".d.ts", ""}},
                                                 Swap{".mjs", {".mts", ".d.mts", ""}},
                                                 Swap{".cjs", {".cts", ".d.cts", ""}}};
  // Only the first written suffix the base ends with is tried before the search moves on: "x.js"
  // tries x.ts, x.tsx and x.d.ts before "x.js" itself. The empty entries pad the shorter lists.
  for (const Swap& swap : kSwaps) {
    if (!ends_with(base, swap.written)) continue;
    const std::string_view stem = base.substr(0, base.size() - swap.written.size());
    for (std::string_view source : swap.sources) {
      if (source.empty()) continue;
      std::string candidate = std::string(stem) + std::string(source);
      if (is_file(candidate)) return candidate;
    }
    break;
  }
  if (is_file(base)) return std::string(base);
  // A source name written out stands for its declaration file too.
  for (const auto& [written, declaration] : {std::pair<std::string_view, std::string_view>{".d.ts", ""},
                                             {".ts", ".d.ts"}, {".mts", ".d.mts"}, {".cts", ".d.cts"}}) {
    if (!ends_with(base, written)) continue;
    // A ".d.ts" base ends the list here, so "x.d.ts" is not read as a ".ts" name and tried as
    // "x.d.d.ts". A missing "x.ts" goes on to try "x.d.ts".
    if (declaration.empty()) break;
    std::string candidate = std::string(base.substr(0, base.size() - written.size())) + std::string(declaration);
    if (is_file(candidate)) return candidate;
    break;
  }
  const stdfs::path full = root_ / stdfs::path(base);
  // Most bases name a file with its extension left out: one listing of the
  // parent settles each name.
  const support::ListedDirectory& parent = directory_listing(full.parent_path());
  // Nothing lies below a directory that is not there (a package's "dist"
  // before its build).
  if (!parent.opened && (parent.error == ENOENT || parent.error == ENOTDIR)) return std::nullopt;
  const std::string_view name = base.substr(base.rfind('/') == std::string_view::npos ? 0 : base.rfind('/') + 1);
  // The listing settles names only when it is whole and searchable; otherwise each candidate goes
  // to is_file.
  const bool listed = parent.whole() && parent.searchable;
  // Script extensions come before index files: base "ui/form" tries "ui/form.ts" through
  // "ui/form.jsx", then "ui/form/index.ts" onward. .svelte and .vue are tried only as index files.
  for (std::string_view added : kAdded) {
    std::string candidate = std::string(base) + std::string(added);
    if (listed) {
      const support::ListedEntry* entry = parent.find(std::string(name) + std::string(added));
      if (entry == nullptr || !entry->is_file()) continue;
      return candidate;
    }
    if (is_file(candidate)) return candidate;
  }
  if (listed) {
    const support::ListedEntry* entry = parent.find(name);
    // With a full listing, the absence of a directory of this name means no index file can exist,
    // which spares the seven lookups.
    if (entry == nullptr || !entry->is_directory()) return std::nullopt;
  }
  for (std::string_view index : kIndexes) {
    std::string candidate = std::string(base) + std::string(index);
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

// The nearest package directory above the file wins, so a package nested in another owns its own
// files. "a/b/c.ts" tries "a/b", then "a", then "", the root package if there is one.
const WorkspaceResolver::Package* WorkspaceResolver::owner(std::string_view file) const {
  std::string_view dir = parent_of(file);
  for (;;) {
    if (const auto found = by_path_.find(std::string(dir)); found != by_path_.end()) return &packages_[found->second];
    if (dir.empty()) return nullptr;
    dir = parent_of(dir);
  }
}

std::optional<ResolvedModule> WorkspaceResolver::in_package(const std::string& file) const {
  const Package* package = owner(file);
  if (package == nullptr) return std::nullopt;
  // The +1 skips the "/" after the package path. A root package keeps the whole path.
  const std::string_view below =
      package->path.empty() ? std::string_view(file) : std::string_view(file).substr(package->path.size() + 1);
  std::string module_path = file_module_path(below);
  // A file beside a directory, or a script, of its block's name is named as
  // its block is.
  const std::string_view file_name = below.substr(below.rfind('/') + 1);
  const std::string stem = file_block_name(file_name);
  if (module_path.ends_with(stem)) {
    // The last segment takes the name script_block_name gives, so it matches the block name
    // folded_src_names and the shared namer use.
    module_path.replace(module_path.size() - stem.size(), stem.size(), script_block_name(root_ / file, file_name, listing_));
  }
  if (!below.starts_with("src/")) {
    // Outside "src", the top block is named apart from those folded up from it.
    const NameSet& folded = src_names(static_cast<std::size_t>(package - packages_.data()));
    if (!folded.empty()) {
      const std::size_t slash = below.find('/');
      // For a file at the package top, the whole module path is its top block. Otherwise the top
      // block is the first directory, before the first "::", so with "src/utils/" in the package,
      // the "utils" segment of any file under a root "utils/" becomes "./utils".
      const std::size_t end = slash == std::string_view::npos ? module_path.size() : module_path.find("::");
      const std::string top = module_path.substr(0, end);
      std::string named = root_block_name(top, file_name, slash != std::string_view::npos, folded);
      if (named != top) module_path.replace(0, end, named);
    }
  }
  std::string item = module_scanner::extract_item_from_path(module_path);
  return ResolvedModule{package->name, std::move(module_path), std::move(item)};
}

// A file in no package is named by its own path, with the outside flag set and no module path.
ResolvedModule WorkspaceResolver::located(const std::string& file) const {
  if (std::optional<ResolvedModule> resolved = in_package(file)) return std::move(*resolved);
  const std::string_view name = std::string_view(file).substr(file.rfind('/') + 1);
  return ResolvedModule{file, std::string(), file_block_name(name), true};
}

std::optional<std::string> WorkspaceResolver::config_file_in(const std::string& dir) const {
  // tsconfig.json wins over jsconfig.json in the same directory.
  for (std::string_view name : {"tsconfig.json", "jsconfig.json"}) {
    std::string file = join(dir, name);
    if (is_file(file)) return file;
  }
  return std::nullopt;
}

std::shared_ptr<const PathMapping> WorkspaceResolver::read_mapping(const std::string& config_file, int depth,
                                                                  std::optional<std::string_view> leaf_dir) const {
  const std::string dir(parent_of(config_file));
  // What ${configDir} stands for: the directory of the configuration being
  // resolved, so a configuration others extend is read once for each.
  const std::string leaf(leaf_dir.value_or(dir));
  const std::string key = config_file + "\n" + leaf;
  {
    const std::lock_guard lock(mutex_);
    if (const auto found = config_mappings_.find(key); found != config_mappings_.end()) return found->second;
  }
  auto mapping = std::make_shared<PathMapping>();
  mapping->config_dir = dir;
  // Past kMaxDepth, as in an extends cycle, nothing more is read and the mapping holds only
  // config_dir. A missing or non-object file gives the same bare mapping.
  const std::optional<json> config = depth > kMaxDepth ? std::nullopt : read_json(config_file, true);
  if (config && config->is_object()) {
    // What the configurations it extends set, later ones over earlier ones.
    std::vector<std::string> bases;
    if (const json* extends = member(*config, "extends")) {
      if (extends->is_string()) bases.push_back(extends->get<std::string>());
      if (extends->is_array()) {
        for (const json& one : *extends) {
          if (one.is_string()) bases.push_back(one.get<std::string>());
        }
      }
    }
    bool has_paths = false;
    for (const std::string& base : bases) {
      std::optional<std::string> file;
      if (base.starts_with(".") || base.starts_with(kConfigDir)) {
        file = config_path(dir, base, leaf);
      } else if (!base.starts_with("/")) {
        // A workspace package's configuration, named by the package.
        const std::size_t first = base.find('/');
        // A base can be named by a package: "@scope/config/tsconfig.base.json" splits at its
        // second "/", giving package "@scope/config" and the file "tsconfig.base.json" in it.
        // "@scope/config" alone means that package's tsconfig.json. A name no workspace package
        // has, and an absolute path, are passed over.
        const std::size_t cut = base.starts_with("@") && first != std::string::npos ? base.find('/', first + 1) : first;
        const std::string name = base.substr(0, cut);
        if (const auto found = by_name_.find(name); found != by_name_.end()) {
          const std::string rest = cut == std::string::npos ? "tsconfig.json" : base.substr(cut + 1);
          file = normalize_workspace_path(join(packages_[found->second].path, rest));
        }
      }
      if (!file) continue;
      // A base may leave out ".json": "tsconfig.base" reads "tsconfig.base.json" when the bare
      // name is no file.
      if (!is_file(*file) && is_file(*file + ".json")) *file += ".json";
      if (!is_file(*file)) continue;
      // The leaf is passed down, so ${configDir} in a base still means the directory of the
      // configuration being resolved.
      const std::shared_ptr<const PathMapping> inherited = read_mapping(*file, depth + 1, leaf);
      // paths travel with the directory their targets are relative to. has_paths keeps that
      // directory from being replaced by this configuration's own below.
      if (!inherited->paths.empty()) {
        mapping->paths = inherited->paths;
        mapping->paths_base = inherited->paths_base;
        has_paths = true;
      }
      if (inherited->base_url) mapping->base_url = inherited->base_url;
      if (!inherited->conditions.empty()) mapping->conditions = inherited->conditions;
      if (inherited->files) mapping->files = inherited->files;
      if (inherited->include) mapping->include = inherited->include;
      if (inherited->exclude) mapping->exclude = inherited->exclude;
      if (inherited->out_dir) mapping->out_dir = inherited->out_dir;
      // allowJs set true by any base stays true unless this configuration's own compilerOptions
      // sets it.
      mapping->allow_js = mapping->allow_js || inherited->allow_js;
    }
    // The patterns are relative to the configuration that writes them.
    if (auto files = config_patterns(*config, "files", dir, false, leaf)) mapping->files = std::move(files);
    // Each of files, include and exclude that the configuration writes replaces the inherited list
    // whole. files entries are not extended to directories.
    if (auto include = config_patterns(*config, "include", dir, true, leaf)) mapping->include = std::move(include);
    if (auto exclude = config_patterns(*config, "exclude", dir, true, leaf)) mapping->exclude = std::move(exclude);
    if (const json* references = member(*config, "references"); references != nullptr && references->is_array()) {
      for (const json& reference : *references) {
        if (std::optional<std::string> file = reference_file(dir, reference, leaf)) mapping->references.push_back(*file);
      }
    }
    if (const json* options = member(*config, "compilerOptions")) {
      // customConditions replaces the inherited list, even when it is an empty array.
      if (const json* conditions = member(*options, "customConditions"); conditions != nullptr && conditions->is_array()) {
        mapping->conditions.clear();
        for (const json& condition : *conditions) {
          if (condition.is_string()) mapping->conditions.push_back(condition.get<std::string>());
        }
      }
      // An outDir above the root leaves none and clears an inherited one; baseUrl below works the
      // same way.
      if (std::optional<std::string> out_dir = string_member(*options, "outDir")) {
        mapping->out_dir = config_path(dir, *out_dir, leaf);
      }
      if (const json* allow_js = member(*options, "allowJs"); allow_js != nullptr && allow_js->is_boolean()) {
        mapping->allow_js = allow_js->get<bool>();
      }
      if (std::optional<std::string> base_url = string_member(*options, "baseUrl")) {
        mapping->base_url = config_path(dir, *base_url, leaf);
      }
      // The configuration's own paths replace the inherited ones whole and become relative to this
      // directory. Keys arrive in nlohmann::json's sorted order, and resolve_uncached takes an
      // exact key first, then the longest part before "*".
      if (const json* paths = member(*options, "paths"); paths != nullptr && paths->is_object()) {
        mapping->paths.clear();
        for (const auto& [key, targets] : paths->items()) {
          PathMapping::Pattern pattern{key, {}};
          if (targets.is_array()) {
            for (const json& target : targets) {
              if (!target.is_string()) continue;
              std::string written = target.get<std::string>();
              // Root-relative, marked by a "/" in front: not read against the base.
              if (written.starts_with(kConfigDir)) written = "/" + join(leaf, written.substr(kConfigDir.size()));
              pattern.targets.push_back(std::move(written));
            }
          }
          mapping->paths.push_back(std::move(pattern));
        }
        mapping->paths_base = dir;
        has_paths = true;
      }
    }
    if (!has_paths) mapping->paths_base = dir;
  }
  const std::lock_guard lock(mutex_);
  // Whichever mapping is stored first under the key is returned, so threads that built one at the
  // same time end up sharing it.
  return config_mappings_.try_emplace(key, std::move(mapping)).first->second;
}

// A directory without a configuration of its own shares its parent's mapping, the very same
// object, and the root without one gets an empty mapping. Each level climbed is cached: with a
// tsconfig only in "apps/web", both "apps/web/src/ui" and "apps/web/src" get the mapping read from
// "apps/web/tsconfig.json".
std::shared_ptr<const PathMapping> WorkspaceResolver::mapping_for(std::string_view dir) const {
  const std::string key(dir);
  {
    const std::lock_guard lock(mutex_);
    if (const auto found = dir_mappings_.find(key); found != dir_mappings_.end()) return found->second;
  }
  std::shared_ptr<const PathMapping> mapping;
  if (std::optional<std::string> file = config_file_in(key)) {
    mapping = read_mapping(*file, 0);
  } else if (key.empty()) {
    mapping = std::make_shared<PathMapping>();
  } else {
    mapping = mapping_for(parent_of(key));
  }
  const std::lock_guard lock(mutex_);
  return dir_mappings_.try_emplace(key, std::move(mapping)).first->second;
}

const PathMapping* WorkspaceResolver::mapping_for_file(std::string_view file) const {
  const std::string_view dir = parent_of(file);
  // As in resolve, each thread remembers the mapping of every directory it has seen.
  auto& mappings = known_mappings_.local();
  auto found = mappings.find(std::string(dir));
  if (found == mappings.end()) found = mappings.emplace(std::string(dir), mapping_for(dir).get()).first;
  const PathMapping* nearest = found->second;
  // A configuration that has references but does not cover the file, such as a solution
  // configuration, hands the file to the first referenced configuration that covers it, searched
  // depth first in written order. When none covers it, the nearest configuration still answers.
  if (nearest->references.empty() || nearest->covers(file)) return nearest;
  // The referenced configurations, depth first, each once.
  std::vector<std::string> seen;
  // The references are reversed so that popping from the back takes the first one first. Each
  // referenced configuration's references go on top in the same way.
  std::vector<std::string> pending(nearest->references.rbegin(), nearest->references.rend());
  // At most 256 configurations are read, whatever shape the references form.
  while (!pending.empty() && seen.size() < 256) {
    std::string config = std::move(pending.back());
    pending.pop_back();
    if (std::find(seen.begin(), seen.end(), config) != seen.end()) continue;
    seen.push_back(config);
    // Depth 0 and no leaf: a referenced configuration is read as its own, with ${configDir}
    // standing for its own directory.
    const std::shared_ptr<const PathMapping> referenced = read_mapping(config, 0);
    if (referenced->covers(file)) return referenced.get();
    pending.insert(pending.end(), referenced->references.rbegin(), referenced->references.rend());
  }
  return nearest;
}

// A reference's "path" may name a configuration file or a directory holding tsconfig.json:
// {"path": "../core"} from "apps/web" gives "apps/core" when that is a file, and
// "apps/core/tsconfig.json" otherwise.
std::optional<std::string> WorkspaceResolver::reference_file(const std::string& dir, const json& reference,
                                                             std::string_view leaf) const {
  const std::optional<std::string> path = string_member(reference, "path");
  if (!path) return std::nullopt;
  std::optional<std::string> file = config_path(dir, *path, leaf);
  if (!file) return std::nullopt;
  if (is_file(*file)) return file;
  *file = join(*file, "tsconfig.json");
  if (is_file(*file)) return file;
  return std::nullopt;
}

std::optional<ResolvedModule> WorkspaceResolver::resolve_package(std::string_view specifier,
                                                                 const PathMapping* mapping) const {
  const std::size_t first = specifier.find('/');
  // A scoped name keeps its first two segments: "@app/ui/form/field" is package "@app/ui" with
  // rest "form/field", and "lodash/fp" is "lodash" with "fp". "@app" alone is looked up whole.
  const std::size_t cut = specifier.starts_with("@") ? (first == std::string_view::npos ? std::string_view::npos
                                                                                         : specifier.find('/', first + 1))
                                                     : first;
  const auto found = by_name_.find(std::string(specifier.substr(0, cut)));
  if (found == by_name_.end()) return std::nullopt;
  const Package& package = packages_[found->second];
  const Manifest& manifest = this->manifest(found->second);
  const std::string_view rest = cut == std::string_view::npos ? std::string_view() : specifier.substr(cut + 1);
  // An output path of a package not built yet ("dist/node/index.js") is
  // read as its source below "src", where the build takes it from.
  auto first_file = [&](const std::vector<std::string>& targets) -> std::optional<std::string> {
    for (const std::string& target : targets) {
      // Targets are package-relative, so "./dist/a.js" becomes "dist/a.js". A target that climbs
      // out of the root is skipped.
      const std::optional<std::string> below = normalize_workspace_path(target);
      if (!below) continue;
      const std::string path = join(package.path, *below);
      if (std::optional<std::string> file = find_file(path)) return file;
      if (below->starts_with("dist/")) {
        // The build may have changed the extension (index.ts to index.mjs,
        // index.d.mts): the source is the script of the same name.
        const std::string source = "src/" + std::string(module_scanner::strip_js_extensions(below->substr(5)));
        if (std::optional<std::string> file = find_file(join(package.path, source))) return file;
      }
    }
    return std::nullopt;
  };
  std::vector<std::string> targets;
  if (manifest.exports) {
    const Conditions custom = mapping != nullptr ? Conditions(mapping->conditions) : Conditions();
    // Exports targets come first, read with the given configuration's customConditions (none
    // without a mapping). The plain guesses follow. For the root they are module, main, types,
    // typings, then "index" and "src/index". For "pkg/rest" they are "rest" and "src/rest".
    targets = exports_for(*manifest.exports, rest.empty() ? "." : "./" + std::string(rest), custom);
  }
  if (rest.empty()) {
    targets.insert(targets.end(), manifest.entries.begin(), manifest.entries.end());
    targets.emplace_back("index");
    targets.emplace_back("src/index");
  } else {
    targets.emplace_back(rest);
    targets.push_back("src/" + std::string(rest));
  }
  // A root import names the item "default", and a subpath import names its rest.
  std::string item = rest.empty() ? std::string("default") : std::string(rest);
  if (std::optional<std::string> file = first_file(targets)) {
    // in_package must place the file in this package; a file in a package nested inside it, or in
    // no package, does not answer.
    if (std::optional<ResolvedModule> resolved = in_package(*file); resolved && resolved->package == package.name) {
      resolved->item = std::move(item);
      return resolved;
    }
  }
  // No file: the module the path below the package would name.
  if (rest.empty()) return ResolvedModule{package.name, "index", std::move(item)};
  return ResolvedModule{package.name, text::replace_all(module_scanner::strip_js_extensions(rest), "/", "::"),
                        std::move(item)};
}

std::optional<ResolvedModule> WorkspaceResolver::resolve_import_map(std::string_view specifier,
                                                                    std::string_view importer_dir,
                                                                    const PathMapping* mapping) const {
  // owner starts from a file's parent, so a name is joined on to start the climb at importer_dir
  // itself.
  const Package* package = owner(join(importer_dir, "-"));
  if (package == nullptr) return std::nullopt;
  const Manifest& own = manifest(static_cast<std::size_t>(package - packages_.data()));
  if (!own.imports) return std::nullopt;
  const Conditions custom = mapping != nullptr ? Conditions(mapping->conditions) : Conditions();
  // Targets are tried in order. The first one not starting with "./" is taken as another package's
  // specifier, and its answer is returned. A local target counts only when it names a file.
  for (const std::string& target : subpath_targets(*own.imports, specifier, custom)) {
    if (!target.starts_with("./")) return resolve_package(target, mapping);  // another package's name
    const std::optional<std::string> path = normalize_workspace_path(join(package->path, target));
    if (!path) continue;
    if (std::optional<std::string> file = find_file(*path)) return in_package(*file);
  }
  return std::nullopt;
}

std::optional<ResolvedModule> WorkspaceResolver::resolve_uncached(std::string_view specifier,
                                                                  std::string_view importer_dir,
                                                                  const PathMapping* mapping) const {
  if (specifier.starts_with(".")) {
    // "../ui/form" from "web/src" gives "web/ui/form". A path above the root gives none.
    const std::optional<std::string> base = normalize_workspace_path(join(importer_dir, specifier));
    if (!base) return std::nullopt;
    if (std::optional<std::string> file = find_file(*base)) return located(*file);
    // A member's own directory ("..", from its tests) loads its entry.
    if (const auto member_dir = by_path_.find(*base); member_dir != by_path_.end()) {
      std::optional<ResolvedModule> entry = resolve_package(packages_[member_dir->second].name, mapping);
      if (entry) entry->item = module_scanner::extract_item_from_path(entry->module_path);
      return entry;
    }
    // A directory written as one ("./pages/", where an import.meta.glob()
    // pattern loads from) is its own block.
    if (specifier.ends_with('/') && listing_.is_directory(root_ / *base)) return located(*base);
    // A file that is not there is no block: the import dangles, named
    // after its specifier (resolve writes it in, as answers are shared
    // between specifiers).
    const std::string_view name = specifier.substr(specifier.rfind('/') + 1);
    // "./missing/thing" gives a dangling block named after "thing", with no package and no module
    // path.
    return ResolvedModule{std::string(), std::string(), file_block_name(name), true};
  }
  // An absolute specifier resolves to nothing.
  if (specifier.starts_with("/")) return std::nullopt;
  if (mapping != nullptr) {
    // The exact key first, then the pattern with the longest part before "*".
    const PathMapping::Pattern* best = nullptr;
    std::string_view best_star;
    for (const PathMapping::Pattern& pattern : mapping->paths) {
      if (pattern.key == specifier) {
        best = &pattern;
        best_star = {};
        break;
      }
      const std::optional<std::string_view> star = star_match(pattern.key, specifier);
      if (star && (best == nullptr || pattern.key.find('*') > best->key.find('*'))) {
        best = &pattern;
        best_star = *star;
      }
    }
    if (best != nullptr) {
      // Targets are read against baseUrl when it is set, else against the directory of the
      // configuration that wrote paths. A target made root-relative from ${configDir} skips the
      // base, and normalizing then drops its "/".
      const std::string& base = mapping->base_url ? *mapping->base_url : mapping->paths_base;
      for (const std::string& target : best->targets) {
        const std::string written = substitute(target, best_star);
        const std::optional<std::string> path =
            normalize_workspace_path(written.starts_with('/') ? std::string_view(written) : join(base, written));
        if (!path) continue;
        if (std::optional<std::string> file = find_file(*path)) {
          // Only a file inside a workspace package answers; otherwise the next target is tried.
          if (std::optional<ResolvedModule> resolved = in_package(*file)) return resolved;
        }
      }
    }
    // With baseUrl set, a bare specifier is also tried as a path below it: "lib/date" under
    // baseUrl "web/src" looks for "web/src/lib/date".
    if (mapping->base_url) {
      if (const std::optional<std::string> path = normalize_workspace_path(join(*mapping->base_url, specifier))) {
        if (std::optional<std::string> file = find_file(*path)) {
          if (std::optional<ResolvedModule> resolved = in_package(*file)) return resolved;
        }
      }
    }
  }
  // After the configuration's paths, as TypeScript takes them.
  if (specifier.starts_with("#")) return resolve_import_map(specifier, importer_dir, mapping);
  return resolve_package(specifier, mapping);
}

std::optional<ResolvedModule> WorkspaceResolver::resolve(std::string_view specifier, std::string_view importer_dir,
                                                         const PathMapping* mapping) const {
  const bool relative = specifier.starts_with(".");
  std::string key;
  if (relative) {
    const std::optional<std::string> base = normalize_workspace_path(join(importer_dir, specifier));
    if (!base) {
      // Above the root: outside every member.
      const std::string_view name = specifier.substr(specifier.rfind('/') + 1);
      // The specifier itself is given as the package of this outside answer.
      return ResolvedModule{std::string(specifier), std::string(), file_block_name(name), true};
    }
    // Relative answers depend only on the path they reach, so "./a" from "x" and "../x/a" from "y"
    // share the key ".x/a". A trailing "/" is kept, because a directory written as one is answered
    // apart. These are resolved without a mapping.
    key = "." + *base + (specifier.ends_with('/') ? "/" : "");
    mapping = nullptr;
  } else if (mapping == nullptr) {
    // The mappings live as long as the resolver; each thread remembers those
    // of the directories it has seen without taking the lock again.
    auto& mappings = known_mappings_.local();
    auto found = mappings.find(std::string(importer_dir));
    if (found == mappings.end()) found = mappings.emplace(std::string(importer_dir), mapping_for(importer_dir).get()).first;
    mapping = found->second;
  }
  if (!relative) {
    // Files under one configuration share their answers; a "#" specifier
    // is the importing package's own.
    key = std::to_string(reinterpret_cast<std::uintptr_t>(mapping)) + ":" + std::string(specifier);
    if (specifier.starts_with("#")) {
      const Package* package = owner(join(importer_dir, "-"));
      // A "#" specifier reads the importing package's own imports, and one configuration may span
      // several packages, so the package path is added to the key.
      key += package == nullptr ? std::string("\n") : "\n" + package->path;
    }
  }
  std::optional<ResolvedModule> resolved;
  if (const auto found = known_.find(key); found != known_.end()) {
    resolved = found->second;
  } else {
    resolved = resolve_uncached(specifier, importer_dir, mapping);
    // Two threads resolving the same specifier at once agree on the answer.
    known_.emplace(std::move(key), resolved);
  }
  // A dangling answer is cached without a package because one key serves different specifiers.
  // Each caller gets its own specifier written in.
  if (resolved && resolved->outside && resolved->package.empty()) resolved->package = std::string(specifier);
  return resolved;
}

}  // namespace quillbarrow::scanner::javascript
