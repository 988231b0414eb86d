#include "scanner/rust/re_exports.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <set>
#include <span>
#include <utility>

#include <fmt/core.h>

#include "scanner/block_names.h"
#include "scanner/path_rewrite.h"
#include "scanner/rust/parallel_walk.h"
#include "scanner/rust/source_layout.h"
#include "scanner/rust/source_tree.h"
#include "scanner/workspace_reads.h"
#include "support/fs.h"
#include "support/paths.h"
#include "support/pool.h"
#include "support/text.h"
#include "support/walker.h"

namespace quillbarrow::scanner::rust::module_scanner {

namespace stdfs = std::filesystem;
namespace paths = support::paths;
namespace text = support::text;

void ReExportMap::insert(std::string_view module_key, std::string_view name, std::string value) {
  key_lengths_.set(std::min(module_key.size(), key_lengths_.size() - 1));
  auto module = modules_.find(module_key);
  if (module == modules_.end()) module = modules_.emplace(std::string(module_key), TextMap<std::string>()).first;
  auto entry = module->second.find(name);
  if (entry != module->second.end()) {
    entry->second = std::move(value);
    return;
  }
  module->second.emplace(std::string(name), std::move(value));
  ++size_;
}

const std::string* ReExportMap::find(std::string_view module_key, std::string_view name) const {
  if (!key_lengths_.test(std::min(module_key.size(), key_lengths_.size() - 1))) return nullptr;
  const auto module = modules_.find(module_key);
  if (module == modules_.end()) return nullptr;
  const auto entry = module->second.find(name);
  return entry == module->second.end() ? nullptr : &entry->second;
}

void extract_use_paths_from_tree(TSNode tree, std::string_view source, std::vector<std::string>& paths,
                                 std::string_view prefix) {
  source_tree::flatten_use_tree(tree, source, paths, prefix);
}

std::optional<std::string> extract_glob_source_path(TSNode tree, std::string_view source) {
  return source_tree::glob_source_path(tree, source);
}

namespace {

// Step 4 of the placement: a single segment beside the re-exporting file.
std::string place_single_segment(std::string_view source, std::string_view crate_name,
                                 std::string_view module_key) {
  const std::vector<std::string_view> segments = text::split(module_key, "::");
  if (segments.size() > 2) {
    const std::size_t last = module_key.rfind("::");
    return fmt::format("{}::{}", module_key.substr(0, last), source);
  }
  if (segments.size() == 2) {
    // Either crate root's modules are the crate's.
    if (segments[1] == "lib" || segments[1] == "main") return fmt::format("{}::{}", crate_name, source);
    return fmt::format("{}::{}", module_key, source);
  }
  return fmt::format("{}::{}", crate_name, source);
}

// The module a file's key stands for: app::net for app::net::mod, the
// crate for app::lib and app::main, the key itself otherwise.
std::string_view module_of_key(std::string_view module_key, std::string_view crate_name) {
  if (module_key.ends_with("::mod")) module_key.remove_suffix(5);
  const std::string_view rest = module_key.substr(std::min(module_key.size(), crate_name.size() + 2));
  if (module_key.starts_with(crate_name) && (rest == "lib" || rest == "main")) return crate_name;
  return module_key;
}

// Whether the file declares a module of that name at its top level
// (mod name; or an inline module): a path beginning with it is the file's.
bool declares_module(const ParsedSource& parsed, std::string_view name) {
  for (const ModDeclaration& module : parsed.mod_declarations()) {
    if (module.scope == 0 && parsed.text(module.name) == name) return true;
  }
  for (const Span scope : parsed.scopes()) {
    if (scope.size > 0 && parsed.text(scope) == name) return true;
  }
  return false;
}

// A re-export's source as resolve_source_module_path places it, or below
// the file's own module when its first segment is a module the file
// declares (`pub use wire::Frame;` beside `mod wire;`), as rustc reads it.
std::string place_source(const ParsedSource& parsed, std::string_view source, std::string_view crate_name,
                         std::string_view module_key) {
  if (declares_module(parsed, source.substr(0, source.find("::")))) {
    return fmt::format("{}::{}", module_of_key(module_key, crate_name), source);
  }
  return resolve_source_module_path(source, crate_name, module_key);
}

}  // namespace

std::string resolve_source_module_path(std::string_view source, std::string_view crate_name,
                                       std::string_view module_key) {
  // `use crate::X;` comes from the crate root itself, `use super::X;` from
  // the parent module.
  if (source == "crate") return std::string(crate_name);
  if (source == "self") return std::string(module_of_key(module_key, crate_name));
  if (source == "super") {
    const std::string_view module = module_of_key(module_key, crate_name);
    return std::string(module.size() > crate_name.size() ? module.substr(0, module.rfind("::")) : module);
  }
  if (source.starts_with("crate::")) return fmt::format("{}::{}", crate_name, source.substr(7));
  if (source.starts_with("super::")) {
    // One module up per super, never above the crate.
    std::string_view module = module_of_key(module_key, crate_name);
    while (source.starts_with("super::")) {
      source.remove_prefix(7);
      if (module.size() > crate_name.size()) module = module.substr(0, module.rfind("::"));
    }
    return fmt::format("{}::{}", module, source);
  }
  if (source.starts_with("self::")) return fmt::format("{}::{}", module_of_key(module_key, crate_name), source.substr(6));
  if (const std::size_t first_end = source.find("::"); first_end != std::string_view::npos) {
    if (source.starts_with(crate_name) && source.substr(crate_name.size()).starts_with("::")) {
      return std::string(source);
    }
    // The crate's own name as code writes it ("_" for "-"): through
    // `extern crate self as …`, or the library's name in its binaries.
    if (first_end == crate_name.size() && core::normalize_package_name(source.substr(0, first_end)) ==
                                              core::normalize_package_name(crate_name)) {
      return fmt::format("{}{}", crate_name, source.substr(first_end));
    }
    return fmt::format("{}::{}", crate_name, source);
  }
  return place_single_segment(source, crate_name, module_key);
}

CrateNames CrateNames::of(std::string_view crate_name, const NameSet& crates, const ReExportMaps& maps) {
  const auto aliases = maps.aliases.find(crate_name);
  return CrateNames{&crates, nullptr, aliases == maps.aliases.end() ? nullptr : &aliases->second};
}

std::optional<std::string_view> CrateNames::other_crate(std::string_view first, std::string_view crate_name) const {
  if (crates == nullptr || crates->empty()) return std::nullopt;
  if (declared_modules != nullptr && declared_modules->contains(first)) return std::nullopt;
  if (aliases != nullptr) {
    if (const auto alias = aliases->find(first); alias != aliases->end()) {
      if (core::normalize_package_name(alias->second) == core::normalize_package_name(crate_name)) return std::nullopt;
      return std::string_view(alias->second);
    }
  }
  auto found = crates->find(first);
  if (found == crates->end() && first.find('_') != std::string_view::npos) {
    found = crates->find(text::replace_all(first, "_", "-"));
  }
  if (found == crates->end()) return std::nullopt;
  if (core::normalize_package_name(*found) == core::normalize_package_name(crate_name)) return std::nullopt;
  return std::string_view(*found);
}

std::optional<std::string_view> CrateNames::spelling(std::string_view path, std::string_view crate_name) const {
  const std::string_view first = path.substr(0, path.find("::"));
  if (first == crate_name) return std::nullopt;
  if (aliases != nullptr && !(declared_modules != nullptr && declared_modules->contains(first))) {
    if (const auto alias = aliases->find(first); alias != aliases->end()) {
      if (alias->second == first) return std::nullopt;
      return std::string_view(alias->second);
    }
  }
  if (first.find('_') == std::string_view::npos) return std::nullopt;
  // The crate itself, "_" written for its "-".
  bool own = first.size() == crate_name.size();
  for (std::size_t i = 0; own && i < first.size(); ++i) {
    own = first[i] == crate_name[i] || (first[i] == '_' && crate_name[i] == '-');
  }
  if (own) return crate_name;
  const std::optional<std::string_view> other = other_crate(first, crate_name);
  if (other && *other != first) return other;
  return std::nullopt;
}

namespace {

// Whether a crate root's re-export names an outside crate: its first
// segment is neither a path root, nor the crate itself, nor a module the
// root declares (`mod name;` or an inline module).
bool names_outside_crate(std::string_view first, std::string_view crate_name, const ParsedSource& root,
                         const CrateNames& names) {
  if (first == "crate" || first == "self" || first == "super" || first == crate_name ||
      first == core::normalize_package_name(crate_name) ||
      (names.declared_modules != nullptr && names.declared_modules->contains(first))) {
    return false;
  }
  for (const ModDeclaration& declared : root.mod_declarations()) {
    if (declared.scope == 0 && root.text(declared.name) == first) return false;
  }
  for (const Span scope : root.scopes()) {
    if (root.text(scope) == first) return false;
  }
  return true;
}

}  // namespace

namespace {

// The module a `pub(super)` (`written` "super") or `pub(in path)` of the
// file `module_key` opens its item to, as a whole path of the crate.
std::string visible_module(std::string_view written, std::string_view crate_name, std::string_view module_key) {
  std::string module(module_of_key(module_key, crate_name));
  std::string out(crate_name);
  bool first = true;
  for (const std::string_view segment : text::split(written, "::")) {
    const std::string_view part = text::trim(segment);
    if (first && part == "self") {
      out = module;
    } else if (part == "super") {
      if (first) out = module;
      if (const std::size_t cut = out.rfind("::"); cut != std::string::npos) out.resize(cut);
    } else if (!(first && part == "crate") && !part.empty()) {
      out += "::";
      out += part;
    }
    first = false;
  }
  return out;
}

}  // namespace

void insert_re_exports(const ParsedSource& parsed, std::string_view crate_name, std::string_view module_key,
                       ReExportMaps& maps, const CrateNames& crate_names, const NameSet* root_modules,
                       bool private_uses) {
  const std::string_view file_module = module_key.substr(std::min(module_key.size(), crate_name.size() + 2));
  const bool crate_root = module_key.starts_with(crate_name) && (file_module == "lib" || file_module == "main");
  // The modules this file declares are no crates in its paths.
  NameSet declared;
  for (const ModDeclaration& module : parsed.mod_declarations()) {
    if (module.scope == 0) declared.emplace(parsed.text(module.name));
  }
  for (const Span scope : parsed.scopes()) {
    if (scope.size > 0 && parsed.text(scope).find("::") == std::string_view::npos) declared.emplace(parsed.text(scope));
  }
  CrateNames names = crate_names;
  names.declared_modules = &declared;
  // A renamed item's value carries the name it has where it comes from.
  auto renamed = [&](const ReExportEntry& entry, std::string value) {
    if (entry.original.size != 0) {
      value += '\0';
      value += parsed.text(entry.original);
    }
    return value;
  };
  for (const ReExportEntry& entry : parsed.re_exports()) {
    if (entry.glob || (entry.private_use && !private_uses)) continue;
    ReExportMap& map = entry.private_use ? maps.private_items
                       : entry.module    ? maps.modules
                       : entry.restricted ? maps.crate_items
                                          : maps.items;
    const std::string_view source = parsed.text(entry.source);
    const std::string_view first = source.substr(0, source.find("::"));
    const std::optional<std::string_view> other = names.other_crate(first, crate_name);
    if (other) {
      map.insert(module_key, parsed.text(entry.name),
                 renamed(entry, fmt::format("{}{}", *other, source.substr(first.size()))));
    } else if (entry.private_use && (first == "std" || first == "core" || first == "alloc")) {
      // The standard library's item, to the modules below as to the module.
      map.insert(module_key, parsed.text(entry.name), renamed(entry, std::string(source)));
    } else if ((crate_root || (root_modules != nullptr && !root_modules->contains(first))) &&
               names_outside_crate(first, crate_name, parsed, names)) {
      // What an outside crate holds, re-exported, is the re-exporting
      // module's to those who use it through there.
    } else {
      map.insert(module_key, parsed.text(entry.name),
                 renamed(entry, place_source(parsed, source, crate_name, module_key)));
    }
    if (entry.restricted && entry.visible_in.size != 0) {
      maps.visible_in.insert(module_key, parsed.text(entry.name),
                             visible_module(parsed.text(entry.visible_in), crate_name, module_key));
    }
  }
}

namespace {

// The key text "{crate}::lib" in a reused buffer.
std::string_view lib_key(std::string& buffer, std::string_view crate) {
  buffer.assign(crate);
  buffer += "::lib";
  return buffer;
}

// Calls try_form(form) for the other forms of a crate name, "_" and "-"
// read as each other ("_" as "-" first), while it returns false; true when
// one of them did.
template <typename TryForm>
bool try_alternate_forms(std::string_view name, std::string& buffer, TryForm&& try_form) {
  for (const auto& [from, to] : {std::pair{'_', '-'}, std::pair{'-', '_'}}) {
    if (name.find(from) == std::string_view::npos) continue;
    buffer.assign(name);
    std::replace(buffer.begin(), buffer.end(), from, to);
    if (try_form(std::string_view(buffer))) return true;
  }
  return false;
}

// Whether `module` is `ancestor` or below it.
bool within(std::string_view module, std::string_view ancestor) {
  return module.starts_with(ancestor) &&
         (module.size() == ancestor.size() || module.substr(ancestor.size()).starts_with("::"));
}

}  // namespace

bool restricted_visible(const ReExportMap& visible_in, std::string_view module_key, std::string_view name,
                        std::string_view from, std::string_view crate_name) {
  const std::string* module = visible_in.find(module_key, name);
  return module == nullptr || within(module_of_key(from, crate_name), *module);
}

namespace {

// `value`, then "::" and `rest` when there is a rest, in `out`.
std::string_view joined(std::string_view value, std::string_view rest, std::string& out) {
  out.assign(value);
  if (!rest.empty()) {
    out += "::";
    out += rest;
  }
  return out;
}

}  // namespace

std::string_view resolve_module_re_exports(std::string_view path, std::string_view crate_name,
                                           const ReExportMap& modules, ResolveBuffers& buffers,
                                           bool own_root_elsewhere) {
  if (modules.empty()) return path;
  const std::size_t first_end = path.find("::");
  if (first_end == std::string_view::npos) return path;
  const std::string_view first = path.substr(0, first_end);
  if (own_root_elsewhere && first == crate_name) return path;
  const std::size_t second_end = path.find("::", first_end + 2);
  const std::string_view second = path.substr(first_end + 2, second_end == std::string_view::npos
                                                                  ? std::string_view::npos
                                                                  : second_end - first_end - 2);
  const std::string_view rest = second_end == std::string_view::npos ? std::string_view() : path.substr(second_end + 2);

  const std::string* value = nullptr;
  auto lookup = [&](std::string_view crate) {
    return (value = modules.find(lib_key(buffers.key, crate), second)) != nullptr;
  };
  if (lookup(first) || (first != crate_name && try_alternate_forms(first, buffers.form, lookup))) {
    return joined(*value, rest, buffers.out);
  }
  return path;
}

std::string resolve_module_re_exports(std::string_view path, std::string_view crate_name,
                                      const ReExportMap& modules) {
  ResolveBuffers buffers;
  return std::string(resolve_module_re_exports(path, crate_name, modules, buffers));
}

std::string_view resolve_re_export(std::string_view path, std::string_view crate_name, std::string_view module_path,
                                   const ReExportMap& items, ResolveBuffers& buffers, const CrateNames& names,
                                   std::string_view root_key, PrivateUses private_uses) {
  const ReExportMap* private_items =
      private_uses.items != nullptr && !private_uses.items->empty() ? private_uses.items : nullptr;
  if (items.empty() && private_items == nullptr) return path;
  const std::size_t split = path.rfind("::");
  if (split == std::string_view::npos) return path;
  const std::string_view module_part = path.substr(0, split);
  const std::string_view item = path.substr(split + 2);

  std::string& key = buffers.key;
  // The name looked for: the item, or what a renaming re-export on the way
  // called it before.
  std::string_view name = item;
  const ReExportMap* crate_items =
      private_uses.crate_items != nullptr && !private_uses.crate_items->empty() ? private_uses.crate_items : nullptr;
  auto hit = [&](std::string_view module_key) -> const std::string* {
    if (const std::string* value = items.find(module_key, name)) return value;
    // A pub(crate) re-export is seen from its own crate alone.
    if (crate_items != nullptr && within(module_key, crate_name)) {
      const std::string* value = crate_items->find(module_key, name);
      if (value != nullptr && (private_uses.visible_in == nullptr ||
                               restricted_visible(*private_uses.visible_in, module_key, name, private_uses.from,
                                                  crate_name))) {
        return value;
      }
    }
    if (private_items == nullptr ||
        !within(module_of_key(private_uses.from, crate_name), module_of_key(module_key, crate_name))) {
      return nullptr;
    }
    return private_items->find(module_key, name);
  };
  // A stored value is the module the name comes from, followed, for a
  // renaming re-export, by "\0" and the name it has there.
  auto module_of_value = [&](const std::string* value) {
    const std::size_t renamed = value->find('\0');
    if (renamed == std::string::npos) return std::string_view(*value);
    name = std::string_view(*value).substr(renamed + 1);
    return std::string_view(*value).substr(0, renamed);
  };
  if (!root_key.empty() && module_part.substr(0, module_part.find("::")) == crate_name) {
    // A path into a binary's own crate root: the library's re-exports do
    // not reach it.
    const std::string* value = module_part == crate_name ? hit(root_key) : hit(module_part);
    if (value == nullptr) return path;
    buffers.out.assign(module_of_value(value));
    buffers.out += "::";
    buffers.out += name;
    return buffers.out;
  }
  const std::string* value = hit(module_part);
  if (value == nullptr) {
    key.assign(module_part);
    key += "::lib";
    value = hit(key);
  }
  if (value == nullptr) {
    const bool root_relative = module_part == crate_name ||
                               (module_path.starts_with(crate_name) &&
                                (module_path.substr(crate_name.size()) == "::lib" ||
                                 module_path.substr(crate_name.size()) == "::main") &&
                                !names.other_crate(module_part.substr(0, module_part.find("::")), crate_name));
    if (root_relative) value = hit(lib_key(key, crate_name));
    if (root_relative && value == nullptr) {
      // A crate without a library has its root in main.rs.
      key.assign(crate_name);
      key += "::main";
      value = hit(key);
    }
  }
  if (const std::size_t first_end = module_part.find("::"); value == nullptr && first_end != std::string_view::npos) {
    const std::string_view rest = module_part.substr(first_end + 2);
    try_alternate_forms(module_part.substr(0, first_end), buffers.form, [&](std::string_view alternate) {
      key.assign(alternate);
      key += "::";
      key += rest;
      if ((value = hit(key)) != nullptr) return true;
      key += "::lib";
      return (value = hit(key)) != nullptr;
    });
  }
  if (value == nullptr) return path;
  // A module may re-export what it re-exported in turn (search/mod.rs:
  // pub use federated::Proxy, federated/mod.rs: pub use network::Proxy):
  // the item is where the last one leads, a few steps at most.
  // A chain that comes back where it has been leads nowhere: the first
  // re-export's source stands.
  std::array<const std::string*, 9> seen{value};
  std::array<std::string_view, 9> names_seen{};
  std::string_view module = module_of_value(value);
  names_seen[0] = name;
  for (std::size_t step = 1; step < seen.size(); ++step) {
    const std::string* next = hit(module);
    if (next == nullptr && module.find("::") == std::string_view::npos) {
      next = hit(lib_key(key, module));  // a crate root
    }
    if (next == nullptr || *next == *value) break;
    if (std::any_of(seen.begin(), seen.begin() + step, [&](const std::string* at) { return *at == *next; })) {
      value = seen[0];
      name = names_seen[0];
      module = module_of_value(value);
      break;
    }
    value = seen[step] = next;
    module = module_of_value(value);
    names_seen[step] = name;
  }
  buffers.out.assign(module);
  buffers.out += "::";
  buffers.out += name;
  return buffers.out;
}

std::string resolve_re_export(std::string_view path, std::string_view crate_name, std::string_view module_path,
                              const ReExportMap& items, const CrateNames& names, PrivateUses private_uses) {
  ResolveBuffers buffers;
  return std::string(resolve_re_export(path, crate_name, module_path, items, buffers, names, {}, private_uses));
}

namespace {

using CrateList = std::vector<std::pair<std::string, stdfs::path>>;

// The files of every crate, each distinct file read once, in parallel; the
// readings come back in listing order. The table stays while every file is
// parsed, so it is held in a few large pieces rather than a few small ones
// per file among the listings' leftovers (see FactsArena).
struct WorkspaceFiles {
  // One ".rs" file of a crate's source directory, as the maps take it.
  struct File {
    std::size_t crate;  // index into the crate list
    Span module_key;
    Span module_path;  // the crate name and the module's path below it
    std::size_t source;  // index of the file's reading
  };
  std::vector<File> files;
  std::vector<Span> sources;  // the paths of the distinct files
  std::vector<std::uintmax_t> sizes;  // their sizes in bytes, 0 when unknown
  // Every path and module key, back to back.
  std::string texts;
  std::vector<std::optional<ParsedSource>> readings;

  std::string_view text(Span span) const { return std::string_view(texts).substr(span.offset, span.size); }
};

struct Listed {
  stdfs::path path;
  std::string module_key;
  std::uintmax_t bytes = 0;
  std::string module_path;
};

// A file's size after following links; 0 when its status cannot be read
// (reading it then fails) or it is no regular file.
std::uintmax_t size_in_bytes(const stdfs::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  return static_cast<std::uintmax_t>(status.st_size);
}

std::vector<Listed> list_crate_files(std::string_view crate_name, const stdfs::path& crate_directory,
                                     const ScanConfig& config, const RootBoundary& boundary, const WalkedTree& walked) {
  std::vector<Listed> listed;
  const std::optional<stdfs::path> source_directory = find_source_directory(crate_directory, *config.listing);
  if (!source_directory) {
    // A library whose [lib] path names its root elsewhere: the root's own
    // re-exports count.
    for (const stdfs::path& root : find_target_roots(crate_directory, std::nullopt, *config.listing)) {
      if (boundary.outside(root)) continue;
      const std::string key = fmt::format("{}::{}", crate_name, path_to_module_name(root.filename().native()));
      listed.push_back(Listed{root, key, size_in_bytes(root), key});
    }
    return listed;
  }
  const Visit list = [&](const VisitedEntry& entry) {
    if (paths::extension(entry.name()) != std::optional<std::string_view>("rs")) return;
    if (entry.is_link()) {
      if (!config.listing->is_file(entry.path()) || boundary.outside(entry.path())) return;
    } else if (!entry.is_file()) {
      return;
    }
    const stdfs::path path = entry.path();
    const std::string relative = relative_text(path, *source_directory);
    listed.push_back(Listed{path, fmt::format("{}::{}", crate_name, path_to_module_name(relative)), size_in_bytes(path),
                            fmt::format("{}::{}", crate_name, path_to_full_module_path(relative))});
  };
  if (walked.visit_below(*source_directory, list)) return listed;
  listed.clear();
  support::WalkOptions options;
  options.follow_links = false;
  for (const support::WalkEntry& entry :
       parallel_walk(*source_directory, unignored_options(*source_directory, config, std::move(options)))) {
    if (entry.depth > 0) list(VisitedEntry(entry));
  }
  return listed;
}

// Lists the crates in parallel; a file below two crates' source directories
// is read once.
WorkspaceFiles list_workspace_files(const CrateList& crates, const ScanConfig& config, const RootBoundary& boundary,
                                    const WalkedTree& walked) {
  const std::vector<std::vector<Listed>> listings = support::pool::parallel_map(
      crates, [&](const std::pair<std::string, stdfs::path>& crate) {
        return list_crate_files(crate.first, crate.second, config, boundary, walked);
      });
  std::size_t count = 0;
  std::size_t bytes = 0;
  for (const std::vector<Listed>& listing : listings) {
    count += listing.size();
    for (const Listed& file : listing) {
      bytes += file.path.native().size() + file.module_key.size() + file.module_path.size();
    }
  }
  WorkspaceFiles workspace;
  workspace.files.reserve(count);
  workspace.sources.reserve(count);
  workspace.sizes.reserve(count);
  workspace.texts.reserve(bytes);
  auto add_text = [&](std::string_view piece) {
    const Span span{workspace.texts.size(), piece.size()};
    workspace.texts += piece;
    return span;
  };
  std::unordered_map<std::string, std::size_t> seen;
  for (std::size_t c = 0; c < crates.size(); ++c) {
    for (const Listed& file : listings[c]) {
      auto [found, inserted] = seen.try_emplace(ParsedSources::key(file.path), workspace.sources.size());
      if (inserted) {
        workspace.sources.push_back(add_text(file.path.native()));
        workspace.sizes.push_back(file.bytes);
      }
      const Span key = add_text(file.module_key);
      workspace.files.push_back(WorkspaceFiles::File{c, key, add_text(file.module_path), found->second});
    }
  }
  return workspace;
}

// Largest first: a large file parsed last would keep its worker busy long
// after the others ran out of work.
void read_all(WorkspaceFiles& workspace, FactsArena& arena, const ScanConfig& config, const NameSet* crate_names) {
  std::vector<std::size_t> indices(workspace.sources.size());
  std::iota(indices.begin(), indices.end(), std::size_t{0});
  workspace.readings = support::pool::parallel_map_largest_first(indices, workspace.sizes, [&](std::size_t index) {
    const stdfs::path file(workspace.text(workspace.sources[index]));
    std::optional<ParsedSource> reading;
    const syntax::SourceTurn turn(workspace.sizes[index]);
    support::Result<std::string> content = support::fs::read_source(file);
    if (content) reading = read_source(*content, paths::to_text(file), &arena, config.parse_time_limit, crate_names);
    return reading;
  });
}

// Enters the items that one file's glob re-exports of its crate's modules
// bring in: each name that exactly one of the globbed modules' files
// declares.
class GlobReExports {
 public:
  explicit GlobReExports(const WorkspaceFiles& workspace) : workspace_(workspace) {}

  // The items go to `maps.items`, or to `maps.crate_items` for a glob
  // written with a restricted visibility (pub(crate) use other::error::*).
  void insert(const ParsedSource& reading, std::string_view crate, std::string_view module_key,
              const CrateNames& names, ReExportMaps& maps) {
    struct Found {
      std::optional<std::string> module;
      bool restricted = false;
    };
    std::map<std::string_view, Found, std::less<>> found;
    for (const ReExportEntry& entry : reading.re_exports()) {
      if (!entry.glob) continue;
      const std::string_view source = reading.text(entry.source);
      const std::string_view first = source.substr(0, source.find("::"));
      // Another crate's module is read from that crate's files, under the
      // name the scan gives the crate.
      std::string module;
      if (const std::optional<std::string_view> other = names.other_crate(first, crate)) {
        module = fmt::format("{}{}", *other, source.substr(first.size()));
      } else {
        module = place_source(reading, source, crate, module_key);
      }
      const ParsedSource* globbed = file_of(module);
      if (globbed == nullptr && module.find("::") == std::string::npos) {
        module += "::lib";  // a crate's root
        globbed = file_of(module);
      }
      if (globbed == nullptr) continue;
      auto add = [&](std::string_view name) {
        const auto [at, fresh] = found.try_emplace(name, Found{module, entry.restricted});
        if (!fresh && at->second.module != module) at->second.module.reset();  // exported by two globs
      };
      for (const Span item : globbed->items()) add(globbed->text(item));
      // What the module re-exports it exports too (pub use buf::BufExt;),
      // followed from there to the item.
      const bool same_crate = module.starts_with(crate) && module.substr(crate.size()).starts_with("::");
      for (const ReExportEntry& exported : globbed->re_exports()) {
        if (exported.glob || exported.module || exported.private_use || exported.extern_crate ||
            (exported.restricted && !same_crate)) {
          continue;
        }
        add(globbed->text(exported.name));
      }
    }
    for (const auto& [name, each] : found) {
      if (each.module) (each.restricted ? maps.crate_items : maps.items).insert(module_key, name, *each.module);
    }
  }

 private:
  const ParsedSource* file_of(std::string_view module_path) {
    if (by_module_path_.empty()) {
      for (const WorkspaceFiles::File& file : workspace_.files) {
        by_module_path_.try_emplace(workspace_.text(file.module_path), file.source);
      }
    }
    const auto found = by_module_path_.find(module_path);
    if (found == by_module_path_.end()) return nullptr;
    const std::optional<ParsedSource>& reading = workspace_.readings[found->second];
    return reading && reading->clean() ? &*reading : nullptr;
  }

  const WorkspaceFiles& workspace_;
  std::unordered_map<std::string_view, std::size_t> by_module_path_;
};

bool has_glob(const ParsedSource& reading) {
  return std::any_of(reading.re_exports().begin(), reading.re_exports().end(),
                     [](const ReExportEntry& entry) { return entry.glob; });
}

// A file that a `#[path = "…"] mod name;` of another file of its crate
// names is that module (`a::name`), whatever its own file name: its
// module path becomes that one, so that its re-exports sit where the paths
// into the module look for them.
void name_path_modules_by_declaration(const CrateList& crates, WorkspaceFiles& workspace) {
  std::unordered_map<std::string, std::size_t> by_file;
  for (std::size_t i = 0; i < workspace.files.size(); ++i) {
    by_file.try_emplace(ParsedSources::key(stdfs::path(workspace.text(workspace.sources[workspace.files[i].source]))), i);
  }
  std::vector<std::pair<std::size_t, std::string>> renamed;
  for (const WorkspaceFiles::File& file : workspace.files) {
    const std::optional<ParsedSource>& reading = workspace.readings[file.source];
    if (!reading || !reading->clean()) continue;
    const stdfs::path directory = stdfs::path(workspace.text(workspace.sources[file.source])).parent_path();
    for (const ModDeclaration& declared : reading->mod_declarations()) {
      if (declared.path.size == 0 || !declared.top_level()) continue;
      const std::string_view written = reading->text(declared.path);
      if (written.find('\0') != std::string_view::npos) continue;
      const auto target = by_file.find(ParsedSources::key((directory / stdfs::path(written)).lexically_normal()));
      if (target == by_file.end() || workspace.files[target->second].crate != file.crate) continue;
      const std::string& crate = crates[file.crate].first;
      renamed.emplace_back(target->second, fmt::format("{}::{}", module_of_key(workspace.text(file.module_path), crate),
                                                       source_tree::unraw(reading->text(declared.name))));
    }
  }
  for (const auto& [index, module_path] : renamed) {
    const Span span{workspace.texts.size(), module_path.size()};
    workspace.texts += module_path;
    workspace.files[index].module_path = span;
  }
}

ReExportMaps merge(const CrateList& crates, WorkspaceFiles& workspace, ParsedSources* parsed,
                   const NameSet& package_names, std::map<std::string, CrateAliases, std::less<>> aliases) {
  name_path_modules_by_declaration(crates, workspace);
  ReExportMaps maps;
  maps.aliases = std::move(aliases);
  GlobReExports globs(workspace);
  // The modules each crate's roots declare: a path beginning with none of
  // them, nor with a module its own file declares, names a crate.
  std::map<std::string_view, NameSet, std::less<>> root_modules;
  for (const WorkspaceFiles::File& file : workspace.files) {
    const std::optional<ParsedSource>& reading = workspace.readings[file.source];
    const std::string_view key = workspace.text(file.module_key);
    const std::string& crate = crates[file.crate].first;
    NameSet& declared = root_modules[crate];
    if (!reading || !reading->clean() || !key.starts_with(crate)) continue;
    if (const std::string_view module = key.substr(crate.size()); module != "::lib" && module != "::main") continue;
    for (const ModDeclaration& module : reading->mod_declarations()) {
      if (module.top_level()) declared.emplace(reading->text(module.name));
    }
    // `extern crate b as c;` in a crate root names b c throughout the crate,
    // as a renamed dependency does.
    for (const ReExportEntry& entry : reading->re_exports()) {
      if (!entry.extern_crate) continue;
      const std::optional<std::string_view> other =
          CrateNames::of(crate, package_names, maps).other_crate(reading->text(entry.source), crate);
      if (other) maps.aliases[crate].insert_or_assign(std::string(reading->text(entry.name)), std::string(*other));
    }
  }
  // A binary beside a library is a crate of its own, keyed under the same
  // name: what its root brings in privately is no business of the
  // library's files.
  std::set<std::string_view, std::less<>> with_library;
  for (const WorkspaceFiles::File& file : workspace.files) {
    const std::string& crate = crates[file.crate].first;
    const std::string_view key = workspace.text(file.module_key);
    if (key.starts_with(crate) && key.substr(crate.size()) == "::lib") with_library.insert(crate);
  }
  for (const WorkspaceFiles::File& file : workspace.files) {
    const std::optional<ParsedSource>& reading = workspace.readings[file.source];
    if (reading && reading->clean()) {
      for (const Span name : reading->item_macros()) maps.item_macros.emplace(reading->text(name));
      const std::string& crate = crates[file.crate].first;
      const CrateNames names = CrateNames::of(crate, package_names, maps);
      // Explicit re-exports of a name win over globs.
      // Entered under the module's whole path, which is what a path into
      // it names: net/wire.rs and api/wire.rs are two modules.
      const std::string_view key = workspace.text(file.module_path);
      if (has_glob(*reading)) globs.insert(*reading, crate, key, names, maps);
      for (const Span item : reading->items()) maps.defined.insert(key, reading->text(item), std::string());
      for (const Span item : reading->private_items()) {
        maps.private_defined.insert(key, reading->text(item), std::string());
      }
      if (const std::size_t cut = key.rfind("::"); cut != std::string_view::npos) {
        const std::string_view name = key.substr(cut + 2);
        if (name != "lib" && name != "main") maps.submodules.insert(key.substr(0, cut), name, std::string());
      }
      const bool binary_beside_library =
          with_library.contains(crate) && key.starts_with(crate) && key.substr(crate.size()) == "::main";
      insert_re_exports(*reading, crate, key, maps, names, &root_modules[crate], !binary_beside_library);
    }
  }
  if (parsed != nullptr) {
    parsed->reserve(parsed->size() + workspace.sources.size());
    for (std::size_t i = 0; i < workspace.sources.size(); ++i) {
      if (workspace.readings[i]) {
        parsed->insert(stdfs::path(workspace.text(workspace.sources[i])), std::move(*workspace.readings[i]));
      }
    }
  }
  return maps;
}

}  // namespace

ReExportMaps build_workspace_re_export_map(const CrateDirectories& crates, const NameSet& package_names,
                                           const ScanConfig& config, const stdfs::path& root, ParsedSources* parsed,
                                           WalkedTree walked, CrateFiles* files,
                                           std::map<std::string, CrateAliases, std::less<>> aliases) {
  const RootBoundary boundary(root);
  FactsArena own_arena;
  const CrateList crate_list(crates.begin(), crates.end());
  WorkspaceFiles workspace = list_workspace_files(crate_list, config, boundary, walked);
  if (files != nullptr) {
    for (const WorkspaceFiles::File& file : workspace.files) {
      (*files)[crate_list[file.crate].first].emplace_back(workspace.text(workspace.sources[file.source]));
    }
  }
  walked = WalkedTree();  // its entries are not kept while the files are parsed
  NameSet code_names;
  for (const std::string& name : package_names) code_names.insert(text::replace_all(name, "-", "_"));
  for (const auto& [crate, names] : aliases) {
    for (const auto& [alias, package] : names) code_names.insert(alias);
  }
  read_all(workspace, parsed != nullptr ? parsed->arena() : own_arena, config, &code_names);
  ReExportMaps maps = merge(crate_list, workspace, parsed, package_names, std::move(aliases));
  maps.code_names = std::move(code_names);
  return maps;
}

ReExportMaps build_re_export_map(std::string_view crate_name, const stdfs::path& crate_directory,
                                 const ScanConfig& config) {
  const RootBoundary boundary(crate_directory);
  FactsArena arena;
  const CrateList crate_list{{std::string(crate_name), crate_directory}};
  WorkspaceFiles workspace = list_workspace_files(crate_list, config, boundary, WalkedTree());
  read_all(workspace, arena, config, nullptr);
  return merge(crate_list, workspace, nullptr, NameSet(), {});
}

}  // namespace quillbarrow::scanner::rust::module_scanner
