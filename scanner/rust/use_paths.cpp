#include "scanner/rust/use_paths.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>
#include <utility>

#include <fmt/core.h>

#include "scanner/block_names.h"
#include "support/text.h"

namespace quillbarrow::scanner::rust::module_scanner {

namespace text = support::text;
using core::DependencyReference;

std::string effective_module(std::string_view module_path, std::string_view inline_modules) {
  if (inline_modules.empty()) return std::string(module_path);
  if (module_path.ends_with("::mod")) module_path.remove_suffix(5);
  return fmt::format("{}::{}", module_path, inline_modules);
}

std::string_view normalize_use_path(std::string_view path, std::string_view current_module,
                                    std::string_view crate_name, std::string& buffer) {
  const std::string_view first = path.substr(0, path.find("::"));
  if (first != "crate" && first != "self" && first != "super") return path;
  if (current_module.ends_with("::mod")) current_module.remove_suffix(5);
  // The module the path starts from, then the rest of the path from its
  // "::" on (empty when nothing follows).
  std::string_view base = first == "crate" ? crate_name : current_module;
  std::string_view rest = path.substr(first.size());
  if (first == "super") {
    for (std::size_t at = 0;;) {
      const std::size_t end = path.find("::", at);
      if (path.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at) != "super") {
        rest = path.substr(at - 2);
        break;
      }
      if (const std::size_t cut = base.rfind("::"); cut != std::string_view::npos) base = base.substr(0, cut);
      if (end == std::string_view::npos) {
        rest = {};
        break;
      }
      at = end + 2;
    }
  }
  buffer.assign(base);
  buffer += rest;
  return buffer;
}

std::string normalize_use_path(std::string_view path, std::string_view current_module, std::string_view crate_name) {
  std::string buffer;
  return std::string(normalize_use_path(path, current_module, crate_name, buffer));
}

std::optional<DependencyReference> parse_dependency_path(std::string_view path, std::string_view crate_name,
                                                         bool include_external, const NameSet& package_names,
                                                         const NameSet* declared_modules) {
  if (path.empty()) return std::nullopt;
  const std::size_t first_end = path.find("::");
  const std::size_t last_start = path.rfind("::");
  const std::string_view first = path.substr(0, first_end);
  const std::string_view last = last_start == std::string_view::npos ? path : path.substr(last_start + 2);
  const bool relative = first == "self" || first == "crate" || first == "super";
  const bool local = relative || first == crate_name;
  // A workspace crate is named as its manifest writes it.
  std::string package(first);
  bool workspace = package_names.contains(first);
  if (!workspace && first.find('_') != std::string_view::npos) {
    std::replace(package.begin(), package.end(), '_', '-');
    workspace = package_names.contains(package);
    if (!workspace) package.assign(first);
  }
  workspace = workspace && !(declared_modules != nullptr && declared_modules->contains(first));
  if (!workspace) package.assign(first);
  if (!local && !workspace && !include_external) return std::nullopt;

  std::optional<std::string> module_path;
  if ((local || workspace) && first_end != last_start) {
    module_path = std::string(path.substr(first_end + 2, last_start - first_end - 2));
  }
  return DependencyReference(relative ? std::string(crate_name) : std::move(package), std::move(module_path),
                             std::string(last));
}

namespace {

// References compared as DependencyReference equality does: package,
// module path and item.
struct ReferenceHash {
  std::size_t operator()(const DependencyReference* reference) const {
    const std::hash<std::string_view> hash;
    std::size_t h = hash(reference->package);
    h = h * 31 + (reference->module_path ? hash(*reference->module_path) + 1 : 0);
    return h * 31 + hash(reference->item);
  }
};
struct ReferenceEqual {
  bool operator()(const DependencyReference* a, const DependencyReference* b) const { return *a == *b; }
};

// What the first segment of a use path may name in the scope where it
// stands (the file's top level or one of its inline modules): a module
// declared there, or a name another use item there brings in. Built on
// first use, each part once per file.
class ScopeNames {
 public:
  explicit ScopeNames(const ParsedSource& parsed) : parsed_(parsed) {}

  bool declares(std::uint32_t scope, std::string_view name) {
    const std::span<const Span> scopes = parsed_.scopes();
    if (!declarations_built_) {
      // Looked up once per path: a set, so that a file of many modules and
      // many paths costs no product of the two.
      declarations_built_ = true;
      for (const ModDeclaration& declared : parsed_.mod_declarations()) {
        declarations_.emplace(declared.scope, parsed_.text(declared.name));
      }
    }
    if (declarations_.contains(std::pair{scope, name})) return true;
    if (scopes.size() < 2) return false;
    if (scope_texts_.empty()) {
      for (const Span each : scopes.subspan(1)) scope_texts_.insert(parsed_.text(each));
    }
    if (scope == 0) return scope_texts_.contains(name);
    buffer_.assign(parsed_.text(scopes[scope]));
    buffer_ += "::";
    buffer_ += name;
    return scope_texts_.contains(std::string_view(buffer_));
  }

  // The path of the use item in `scope` that brings `name` in, other than
  // `path` itself.
  std::optional<std::string_view> imported(std::uint32_t scope, std::string_view name, std::string_view path) {
    if (!imports_built_) {
      imports_built_ = true;
      for (const PathOccurrence& occurrence : parsed_.occurrences()) {
        if (occurrence.expression || occurrence.glob) continue;
        const std::string_view written = parsed_.text(occurrence.path);
        const std::size_t last = written.rfind("::");
        if (last == std::string_view::npos) continue;
        // A renamed use brings in its new name only (a `{self as y}` the
        // module itself).
        const std::string_view name = occurrence.renamed ? parsed_.text(occurrence.alias) : written.substr(last + 2);
        if (name.empty()) continue;
        imports_.try_emplace(std::pair{occurrence.scope, name},
                             written.ends_with("::self") ? written.substr(0, written.size() - 6) : written);
      }
    }
    const auto found = imports_.find(std::pair{scope, name});
    if (found == imports_.end() || found->second == path) return std::nullopt;
    return found->second;
  }

  // The inline module enclosing `scope` in the file whose names a
  // `use super::*;` in `scope` brings in (mod tests { use super::*; }):
  // none without such a glob, or at the file's top level.
  std::optional<std::uint32_t> globbed_parent(std::uint32_t scope) {
    if (scope == 0) return std::nullopt;
    if (!globs_built_) {
      globs_built_ = true;
      const std::span<const Span> scopes = parsed_.scopes();
      std::map<std::string_view, std::uint32_t> by_text;
      for (std::uint32_t i = 0; i < scopes.size(); ++i) by_text.try_emplace(parsed_.text(scopes[i]), i);
      for (const PathOccurrence& occurrence : parsed_.occurrences()) {
        if (!occurrence.glob || occurrence.scope == 0 || parsed_.text(occurrence.path) != "super") continue;
        const std::string_view text = parsed_.text(scopes[occurrence.scope]);
        const std::size_t cut = text.rfind("::");
        const auto parent = by_text.find(cut == std::string_view::npos ? std::string_view() : text.substr(0, cut));
        if (parent != by_text.end()) globbed_parents_.try_emplace(occurrence.scope, parent->second);
      }
    }
    const auto found = globbed_parents_.find(scope);
    if (found == globbed_parents_.end()) return std::nullopt;
    return found->second;
  }

 private:
  const ParsedSource& parsed_;
  bool declarations_built_ = false;
  std::set<std::pair<std::uint32_t, std::string_view>> declarations_;
  std::unordered_set<std::string_view> scope_texts_;
  std::string buffer_;
  bool imports_built_ = false;
  bool globs_built_ = false;
  std::map<std::uint32_t, std::uint32_t> globbed_parents_;
  std::map<std::pair<std::uint32_t, std::string_view>, std::string_view> imports_;
};

bool is_root_segment(std::string_view segment) { return segment == "crate" || segment == "self" || segment == "super"; }

// A glob's path ends in a type (E::* of an enum) when its last segment
// begins with an upper-case letter, as Rust's types are named.
bool names_type(std::string_view path) {
  const std::size_t last = path.rfind("::");
  const std::string_view segment = last == std::string_view::npos ? path : path.substr(last + 2);
  return !segment.empty() && segment.front() >= 'A' && segment.front() <= 'Z';
}

// Whether `path` names an item re-exported with a restricted visibility
// that the module `from` of `crate` does not see: another crate's, or a
// pub(super) or pub(in …) one of a module outside `from`.
bool restricted_elsewhere(std::string_view path, std::string_view crate, std::string_view from,
                          const ReExportMaps& maps, std::string& key) {
  const ReExportMap& crate_items = maps.crate_items;
  if (crate_items.empty()) return false;
  const std::size_t split = path.rfind("::");
  if (split == std::string_view::npos) return false;
  const std::string_view module = path.substr(0, split);
  const bool own = module.substr(0, module.find("::")) == crate;
  const std::string_view item = path.substr(split + 2);
  auto refused = [&](std::string_view module_key) {
    if (crate_items.find(module_key, item) == nullptr) return false;
    return !own || !restricted_visible(maps.visible_in, module_key, item, from, crate);
  };
  if (refused(module)) return true;
  key.assign(module);
  key += "::lib";
  return refused(key);
}

// Whether the module `from` (a file's module, inline modules included) is
// the module of the item `path` names or one below it, which sees the
// module's private items.
bool within_module(std::string_view from, std::string_view path, std::string_view crate) {
  std::string_view module = path.substr(0, path.rfind("::"));
  if (module.ends_with("::lib") || module.ends_with("::main")) module = crate;
  if (from.ends_with("::mod")) from.remove_suffix(5);
  if (from.starts_with(crate) && (from.substr(crate.size()) == "::lib" || from.substr(crate.size()) == "::main")) {
    from = crate;
  }
  return from.starts_with(module) && (from.size() == module.size() || from.substr(module.size()).starts_with("::"));
}

// Whether the item `path` names is one its module's file declares.
bool declared_in_module(std::string_view path, const ReExportMap& defined, std::string& key) {
  const std::size_t split = path.rfind("::");
  if (split == std::string_view::npos || defined.empty()) return false;
  const std::string_view item = path.substr(split + 2);
  if (defined.find(path.substr(0, split), item) != nullptr) return true;
  key.assign(path.substr(0, split));
  key += "::lib";
  return defined.find(key, item) != nullptr;
}

}  // namespace

std::vector<DependencyReference> resolve_use_statements(const ParsedSource& parsed, std::string_view file,
                                                        std::string_view module_path,
                                                        const ReferenceContext& context) {
  const std::string_view crate = context.crate_name;
  const std::span<const Span> scopes = parsed.scopes();
  const std::span<const Site> sites = parsed.sites();
  std::vector<std::optional<std::string>> currents(scopes.size());
  std::vector<std::optional<core::SourceLocation>> locations(sites.size());
  std::vector<DependencyReference> references;
  // Points into `references`, which is reserved up front so nothing moves.
  references.reserve(parsed.occurrences().size());
  // A file's few references are compared one by one; a set is made only
  // for a file with many.
  constexpr std::size_t kComparedOneByOne = 32;
  std::unordered_set<const DependencyReference*, ReferenceHash, ReferenceEqual> seen;
  // The earlier equal reference, or null.
  auto already_seen = [&](const DependencyReference& reference) -> DependencyReference* {
    if (references.size() <= kComparedOneByOne) {
      const auto found = std::find(references.begin(), references.end(), reference);
      return found == references.end() ? nullptr : &*found;
    }
    if (seen.empty()) {
      for (const DependencyReference& earlier : references) seen.insert(&earlier);
    }
    const auto found = seen.find(&reference);
    return found == seen.end() ? nullptr : &references[static_cast<std::size_t>(*found - references.data())];
  };
  // Reused for every path, so that a path costs no text of its own until it
  // becomes a reference.
  std::string normalized_buffer;
  std::string spelling_buffer;
  std::string scoped_buffer;
  std::string glob_buffer;
  ResolveBuffers module_buffers;
  ResolveBuffers item_buffers;
  ResolveBuffers prefix_buffers;
  std::string expression_buffer;
  const CrateNames names = CrateNames::of(crate, context.package_names, context.re_exports);
  ScopeNames scope_names(parsed);
  const std::string_view own_module = context.self_module.empty() ? module_path : context.self_module;
  // The name written alone whose glob import was found (its candidate).
  std::uint32_t bound_candidate = 0;
  // The glob imports of each scope written from a path root or a crate's
  // name, with the whole paths of the modules they glob (filled on first
  // need): the path of the first that brings in the module `name`.
  std::optional<std::map<std::uint32_t, std::vector<std::pair<std::string_view, std::string>>>> globs;
  auto glob_bringing_module = [&](std::uint32_t scope, std::string_view name) -> std::optional<std::string_view> {
    if (context.re_exports.submodules.empty()) return std::nullopt;
    if (!globs) {
      globs.emplace();
      std::string buffer;
      for (const PathOccurrence& each : parsed.occurrences()) {
        if (!each.glob || each.expression || each.macro.size != 0) continue;
        const std::string current = effective_module(own_module, parsed.text(scopes[each.scope]));
        const std::string_view path = parsed.text(each.path);
        const std::string_view head = path.substr(0, path.find("::"));
        std::string whole;
        if (is_path_root(head)) {
          whole.assign(normalize_use_path(path, current, context.crate_root.empty() ? crate : context.crate_root,
                                          buffer));
        } else if (const std::optional<std::string_view> other = names.other_crate(head, crate)) {
          whole = fmt::format("{}{}", *other, path.substr(head.size()));
        } else {
          continue;
        }
        auto& of_scope = (*globs)[each.scope];
        if (of_scope.size() < kGlobsPerScope) of_scope.emplace_back(path, std::move(whole));
      }
    }
    const auto found = globs->find(scope);
    if (found == globs->end()) return std::nullopt;
    for (const auto& [path, whole] : found->second) {
      if (context.re_exports.submodules.find(whole, name) != nullptr) return path;
    }
    return std::nullopt;
  };
  for (const PathOccurrence& occurrence : parsed.occurrences()) {
    // A name the scope declares or imports by name is its own or a use's,
    // ahead of every glob; another binds through the first glob that
    // brings it in.
    if (occurrence.candidate != 0) {
      if (occurrence.candidate == bound_candidate) continue;
      const std::string_view name = parsed.text(occurrence.last);
      if (scope_names.declares(occurrence.scope, name) || scope_names.imported(occurrence.scope, name, {})) continue;
    }
    std::optional<std::string>& current = currents[occurrence.scope];
    if (!current) current = effective_module(own_module, parsed.text(scopes[occurrence.scope]));
    std::string_view written = parsed.text(occurrence.path);
    std::string_view first = written.substr(0, written.find("::"));
    // A macro that may wrap its items in a module of its own decides what
    // their self:: and super:: mean (diesel::table! { use super::x; }).
    if (occurrence.macro.size != 0 && (first == "self" || first == "super") &&
        !context.re_exports.item_macros.contains(parsed.text(occurrence.macro))) {
      continue;
    }
    // A path of an expression or a type bound through a name of its scope
    // leads where that name does; one leading outside the workspace (fs::
    // of `use std::fs`) is no reference of its own.
    bool bound = false;
    if (!occurrence.absolute && !is_root_segment(first)) {
      if (scope_names.declares(occurrence.scope, first)) {
        scoped_buffer.assign("self::");
        scoped_buffer += written;
        written = scoped_buffer;
        bound = true;
      } else if (const std::optional<std::string_view> imported =
                     scope_names.imported(occurrence.scope, first, written)) {
        scoped_buffer.assign(*imported);
        scoped_buffer += written.substr(first.size());
        written = scoped_buffer;
        bound = true;
      } else if (const std::optional<std::uint32_t> parent =
                     occurrence.expression ? scope_names.globbed_parent(occurrence.scope) : std::nullopt;
                 parent && scope_names.declares(*parent, first)) {
        // Through `use super::*;`, after the names the scope has itself.
        scoped_buffer.assign("super::");
        scoped_buffer += written;
        written = scoped_buffer;
        bound = true;
      } else if (const std::optional<std::string_view> imported =
                     parent ? scope_names.imported(*parent, first, written) : std::nullopt) {
        // The import's own self:: and super:: start one module further up.
        const std::string_view from = imported->substr(0, imported->find("::"));
        if (from == "self") {
          scoped_buffer.assign("super");
          scoped_buffer += imported->substr(4);
        } else if (from == "super") {
          scoped_buffer.assign("super::");
          scoped_buffer += *imported;
        } else {
          scoped_buffer.assign(*imported);
        }
        scoped_buffer += written.substr(first.size());
        written = scoped_buffer;
        bound = true;
      } else if (const std::optional<std::string_view> glob =
                     occurrence.expression ? glob_bringing_module(occurrence.scope, first) : std::nullopt) {
        // Through a glob import of the scope, ahead of the crates.
        scoped_buffer.assign(*glob);
        scoped_buffer += "::";
        scoped_buffer += written;
        written = scoped_buffer;
        bound = true;
      } else if (occurrence.expression && !context.re_exports.code_names.contains(first)) {
        continue;  // a name of no module there and of no crate
      }
      first = written.substr(0, written.find("::"));
    }
    // Tokens are read as a path only when they begin with a name the
    // crate's code gives a crate: quote! { other::X } in a proc-macro crate
    // is its users' path.
    if (occurrence.token && !is_root_segment(first) &&
        (names.aliases == nullptr || !names.aliases->contains(first))) {
      continue;
    }
    // A binary's `crate::` is its own root, not the library's.
    const bool into_binary_root = !context.root_key.empty() && is_root_segment(first);
    std::string_view normalized = normalize_use_path(written, *current,
                                                     context.crate_root.empty() ? crate : context.crate_root,
                                                     normalized_buffer);
    if (occurrence.expression) {
      if (normalized.data() != normalized_buffer.data()) normalized_buffer.assign(normalized);
      normalized_buffer += "::";
      normalized_buffer += parsed.text(occurrence.last);
      normalized = normalized_buffer;
    }
    // A crate of the scan is named as its manifest writes it, whichever
    // spelling the path uses, so that its re-exports and its references
    // meet under one name.
    if (const std::optional<std::string_view> spelled = names.spelling(normalized, crate)) {
      spelling_buffer.assign(*spelled);
      spelling_buffer += normalized.substr(std::min(normalized.find("::"), normalized.size()));
      normalized = spelling_buffer;
    }
    const std::string_view through_modules = resolve_module_re_exports(
        normalized, crate, context.re_exports.modules, module_buffers, into_binary_root);
    std::string_view resolved;
    if (occurrence.glob && !names_type(normalized)) {
      // A glob of another crate, or of one of its modules, names it; one of
      // the crate's own modules gives nothing.
      const std::string_view reached = through_modules.substr(0, through_modules.find("::"));
      if (reached == crate || core::normalize_package_name(reached) == core::normalize_package_name(crate)) continue;
      glob_buffer.assign(through_modules);
      glob_buffer += "::*";
      resolved = glob_buffer;
    } else {
      const std::string_view root_key = into_binary_root ? context.root_key : std::string_view();
      const PrivateUses private_uses{&context.re_exports.private_items, *current, &context.re_exports.crate_items,
                                     &context.re_exports.visible_in};
      resolved = resolve_re_export(through_modules, crate, module_path, context.re_exports.items, item_buffers, names,
                                   root_key, private_uses);
      // Another crate's pub(crate) re-export is private to that crate, a
      // pub(super) one to its module: rustc refuses the path.
      if (resolved == through_modules && restricted_elsewhere(through_modules, crate, *current, context.re_exports,
                                                              glob_buffer)) {
        continue;
      }
      if (occurrence.candidate != 0) {
        // Only a name the globbed module declares or re-exports comes in;
        // any other is another glob's, the prelude's or a local.
        if (resolved == through_modules && !declared_in_module(through_modules, context.re_exports.defined, glob_buffer) &&
            !(within_module(*current, through_modules, crate) &&
              declared_in_module(through_modules, context.re_exports.private_defined, glob_buffer))) {
          continue;
        }
        bound_candidate = occurrence.candidate;
      } else if (occurrence.expression && resolved == through_modules) {
        // An expression or a type path goes on past the item a use would
        // name (hir::PrefixKind::ByCrate): the item resolves as that use.
        const std::size_t last = through_modules.rfind("::");
        const std::string_view item = through_modules.substr(0, last);
        if (last != std::string_view::npos && item.find("::") != std::string_view::npos) {
          const std::string_view through = resolve_re_export(item, crate, module_path, context.re_exports.items,
                                                             prefix_buffers, names, root_key, private_uses);
          if (through != item) {
            expression_buffer.assign(through);
            expression_buffer += through_modules.substr(last);
            resolved = expression_buffer;
          }
        }
      }
    }
    std::optional<DependencyReference> reference = parse_dependency_path(
        resolved, crate, context.config.include_external && !(bound && occurrence.expression), context.package_names);
    if (!reference) continue;
    // An item of a binary's own root is main.rs's (the crate's name would
    // reach the library); a module it declares is promoted from there later.
    if (into_binary_root && !reference->module_path && reference->package == crate) {
      reference->module_path = std::string(context.root_key.substr(context.root_key.rfind("::") + 2));
    }
    if (parsed.clean()) {
      if (DependencyReference* earlier = already_seen(*reference)) {
        // One use outside test code makes the reference not test-only.
        if (!occurrence.test) earlier->test_only = false;
        continue;
      }
    }
    reference->test_only = occurrence.test;
    std::optional<core::SourceLocation>& location = locations[occurrence.site];
    if (!location) {
      const Site& site = sites[occurrence.site];
      location = core::SourceLocation{std::string(file), site.line, std::string(parsed.text(site.statement))};
    }
    references.push_back(DependencyReference::with_location(std::move(*reference), *location));
    if (!seen.empty()) seen.insert(&references.back());
  }
  return references;
}

std::vector<DependencyReference> extract_use_statements_with_re_exports(std::string_view source,
                                                                        std::string_view file,
                                                                        std::string_view module_path,
                                                                        const ReferenceContext& context) {
  return resolve_use_statements(read_source(source, file), file, module_path, context);
}

}  // namespace quillbarrow::scanner::rust::module_scanner
