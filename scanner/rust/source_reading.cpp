#include "scanner/rust/source_reading.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <type_traits>
#include <memory>
#include <optional>
#include <utility>

#include "scanner/rust/source_layout.h"
#include "scanner/rust/source_tree.h"
#include "scanner/rust/test_code.h"
#include "support/text.h"

namespace quillbarrow::scanner::rust::module_scanner {

namespace text = support::text;
using source_tree::Kind;

namespace {

std::string_view strip_leading_separators(std::string_view path) {
  while (path.starts_with("::")) path.remove_prefix(2);
  return path;
}

// The symbol of an error node (the runtime's ts_builtin_sym_error).
constexpr TSSymbol kErrorSymbol = static_cast<TSSymbol>(-1);

bool is_path_root(std::string_view segment) { return segment == "self" || segment == "crate" || segment == "super"; }

// The line beginning at byte `begin` without its line break ("\r\n" or
// "\n"), and the byte where the next line begins.
std::pair<std::string_view, std::size_t> line_from(std::string_view source, std::size_t begin) {
  std::size_t end = source.find('\n', begin);
  if (end == std::string_view::npos) end = source.size();
  std::string_view line = source.substr(begin, end - begin);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return {line, end + 1};
}

// Where the line of a node's first byte begins (columns count bytes).
std::size_t line_begin(TSNode node) { return ts_node_start_byte(node) - ts_node_start_point(node).column; }

// Bytes that may stand in a word: ASCII letters, digits and "_", and every
// byte of a character beyond ASCII.
constexpr std::array<bool, 256> kWordBytes = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  return table;
}();

bool is_word_byte(char c) { return kWordBytes[static_cast<unsigned char>(c)]; }

// Whether a path may go on after the word ending at `at`: "::" next, or a
// comment or a character beyond ASCII (which may be white space) first.
bool may_continue_path(std::string_view source, std::size_t at) {
  while (at < source.size() && (source[at] == ' ' || source[at] == '\t' || source[at] == '\n' || source[at] == '\r' ||
                                source[at] == '\v' || source[at] == '\f')) {
    ++at;
  }
  if (at == source.size()) return false;
  const auto next = static_cast<unsigned char>(source[at]);
  return next == ':' || next == '/' || next >= 0x80;
}

// Whether a word may name a module a path goes through (cmd::build::run(),
// fs::write()): a lower-case name right before "::" that is not one of the
// standard library's crates, whose paths never lead into the workspace.
bool may_name_module(std::string_view word) {
  return !word.empty() && word.front() >= 'a' && word.front() <= 'z' && word != "std" && word != "core" &&
         word != "alloc";
}

// Whether the source has a glob import that may bring in another file's
// names: not one of the standard library's crates, and not the
// `use super::*;` of an indented inline module (mod tests), which reaches
// the file's own names and imports.
bool may_import_other_files(std::string_view source) {
  for (std::size_t at = source.find("::*"); at != std::string_view::npos; at = source.find("::*", at + 3)) {
    std::size_t begin = at;
    while (begin > 0 && (is_word_byte(source[begin - 1]) || source[begin - 1] == ':')) --begin;
    const std::string_view path = source.substr(begin, at - begin);
    const std::string_view first = path.substr(0, path.find("::"));
    if (first == "std" || first == "core" || first == "alloc") continue;
    if (path == "super" && begin >= 5 && source.substr(begin - 4, 4) == "use " && source[begin - 5] != '\n') continue;
    return true;
  }
  return false;
}

// Whether a name written alone may be an item's: a type, a constant or a
// constructor (`Foo`, `MAX`), never a local, a `Self` or a literal's type.
bool is_bare_name(std::string_view word) {
  return !word.empty() && word.front() >= 'A' && word.front() <= 'Z' && word != "Self";
}

bool followed_by_path_separator(std::string_view source, std::size_t end) {
  return end + 1 < source.size() && source[end] == ':' && source[end + 1] == ':';
}

// The words use, mod, self, super and crate that may matter: every use and
// mod, and self, super or crate where a path may go on after them (not
// &self, self.field or pub(crate)), and a crate's name right before "::". A
// subtree holding none of them holds no use item, no module declaration and
// no path the walk takes.
// With `bare_names`, every name beginning with an upper-case letter, or
// called right away, that does not go on a path (`Foo`, `Foo::new`,
// `run()`, not `a::Foo` or `x.run()`) is one as well.
std::vector<KeywordHit> keyword_hits(std::string_view source, const NameSet* crate_names, bool bare_names) {
  std::vector<KeywordHit> hits;
  std::size_t at = 0;
  while (at < source.size()) {
    if (!is_word_byte(source[at])) {
      ++at;
      continue;
    }
    std::size_t end = at + 1;
    while (end < source.size() && is_word_byte(source[end])) ++end;
    const std::string_view word = source.substr(at, end - at);
    if (word == "use" || word == "mod" || word == "macro_rules" ||
        (followed_by_path_separator(source, end) && may_name_module(word)) || ((word == "self" || word == "super" || word == "crate") && may_continue_path(source, end)) ||
        (crate_names != nullptr && end + 1 < source.size() && source[end] == ':' && source[end + 1] == ':' &&
         crate_names->contains(word)) ||
        (bare_names && (word.front() >= 'A' && word.front() <= 'Z' ? true : end < source.size() && source[end] == '(') &&
         (at == 0 || (source[at - 1] != ':' && source[at - 1] != '.' && source[at - 1] != '\'')))) {
      hits.push_back(KeywordHit{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end)});
    }
    at = end;
  }
  return hits;
}

}  // namespace

Span SourceFacts::add_text(std::string_view piece) {
  const Span span{texts.size(), piece.size()};
  texts += piece;
  return span;
}

namespace {

template <typename T>
std::size_t copy_part(const std::vector<T>& from, std::byte* to) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (!from.empty()) std::memcpy(to, from.data(), from.size() * sizeof(T));
  return from.size();
}

}  // namespace

std::byte* FactsArena::allocate(std::size_t bytes) {
  constexpr std::size_t align = alignof(std::max_align_t);
  bytes = (bytes + align - 1) / align * align;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (bytes > kBlockBytes / 4) {
    // A large piece gets a block of its own, so the current one goes on.
    blocks_.emplace_back(new std::byte[bytes]);
    return blocks_.back().get();
  }
  if (bytes > left_) {
    blocks_.emplace_back(new std::byte[kBlockBytes]);
    next_ = blocks_.back().get();
    left_ = kBlockBytes;
  }
  std::byte* const piece = next_;
  next_ += bytes;
  left_ -= bytes;
  return piece;
}

ParsedSource::ParsedSource(const SourceFacts& facts, FactsArena* arena)
    : loc_(facts.loc), abandoned_(facts.abandoned), clean_(facts.clean) {
  const std::array<std::size_t, Parts> bytes = {
      facts.occurrences.size() * sizeof(PathOccurrence), facts.sites.size() * sizeof(Site),
      facts.scopes.size() * sizeof(Span),  facts.mod_declarations.size() * sizeof(ModDeclaration),
      facts.re_exports.size() * sizeof(ReExportEntry), facts.items.size() * sizeof(Span),
      facts.item_macros.size() * sizeof(Span), facts.private_items.size() * sizeof(Span), facts.texts.size()};
  std::size_t total = 0;
  for (std::size_t part = 0; part < Parts; ++part) {
    offsets_[part] = total;
    total += (bytes[part] + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
  }
  if (total == 0) return;
  std::byte* base = nullptr;
  if (arena != nullptr) {
    base = arena->allocate(total);
  } else {
    owned_.reset(new std::byte[total]);
    base = owned_.get();
  }
  storage_ = base;
  sizes_[Occurrences] = copy_part(facts.occurrences, base + offsets_[Occurrences]);
  sizes_[Sites] = copy_part(facts.sites, base + offsets_[Sites]);
  sizes_[Scopes] = copy_part(facts.scopes, base + offsets_[Scopes]);
  sizes_[ModDeclarations] = copy_part(facts.mod_declarations, base + offsets_[ModDeclarations]);
  sizes_[ReExports] = copy_part(facts.re_exports, base + offsets_[ReExports]);
  sizes_[Items] = copy_part(facts.items, base + offsets_[Items]);
  sizes_[ItemMacros] = copy_part(facts.item_macros, base + offsets_[ItemMacros]);
  sizes_[PrivateItems] = copy_part(facts.private_items, base + offsets_[PrivateItems]);
  sizes_[Texts] = facts.texts.size();
  if (!facts.texts.empty()) std::memcpy(base + offsets_[Texts], facts.texts.data(), facts.texts.size());
}

UseStatementVisitor::UseStatementVisitor(const syntax::Tree& tree, std::string_view source, SourceFacts& into,
                                         const NameSet* crate_names)
    : tree_(tree),
      source_(source),
      into_(into),
      crate_names_(crate_names),
      has_glob_(may_import_other_files(source)),
      hits_(keyword_hits(source, crate_names, has_glob_)) {}

const KeywordHit* UseStatementVisitor::next_hit(std::uint32_t from) {
  while (next_hit_ < hits_.size() && hits_[next_hit_].start < from) ++next_hit_;
  return next_hit_ < hits_.size() ? &hits_[next_hit_] : nullptr;
}

std::uint32_t UseStatementVisitor::add_site(std::uint64_t line, Span statement) {
  into_.sites.push_back(Site{line, statement});
  return static_cast<std::uint32_t>(into_.sites.size() - 1);
}

void UseStatementVisitor::enter_module(std::string_view name, std::string_view directory) {
  const Span outer = into_.scopes[scope_stack_.back()];
  const std::string joined =
      outer.size == 0 ? std::string(name) : std::string(into_.text(outer)) + "::" + std::string(name);
  into_.scopes.push_back(into_.add_text(joined));
  scope_stack_.push_back(static_cast<std::uint32_t>(into_.scopes.size() - 1));
  std::string inner = directory_stack_.back();
  inner += directory;
  inner += '/';
  directory_stack_.push_back(std::move(inner));
}

void UseStatementVisitor::leave_module() {
  scope_stack_.pop_back();
  directory_stack_.pop_back();
}

bool UseStatementVisitor::finish() {
  if (!bare_names_.empty()) {
    // Each name, once per glob import of its scope, in the order the globs
    // are written; the names of the file's own items are its own.
    std::map<std::uint32_t, std::vector<std::size_t>> globs;
    for (std::size_t i = 0; i < into_.occurrences.size(); ++i) {
      const PathOccurrence& occurrence = into_.occurrences[i];
      if (!occurrence.glob || occurrence.expression || occurrence.macro.size != 0) continue;
      std::vector<std::size_t>& of_scope = globs[occurrence.scope];
      if (of_scope.size() < kGlobsPerScope) of_scope.push_back(i);
    }
    std::uint32_t group = 0;
    for (const BareName& bare : bare_names_) {
      if (own_names_.contains(bare.name)) continue;
      const auto of_scope = globs.find(bare.scope);
      if (of_scope == globs.end()) continue;
      ++group;
      const Span last = into_.add_text(bare.name);
      for (const std::size_t glob : of_scope->second) {
        PathOccurrence occurrence;
        occurrence.path = into_.occurrences[glob].path;
        occurrence.absolute = into_.occurrences[glob].absolute;
        occurrence.last = last;
        occurrence.expression = true;
        occurrence.test = bare.test;
        occurrence.scope = bare.scope;
        occurrence.site = bare.site;
        occurrence.candidate = group;
        into_.occurrences.push_back(occurrence);
      }
    }
  }
  into_.re_exports = std::move(item_exports_);
  for (ReExportEntry& entry : module_exports_) into_.re_exports.push_back(std::move(entry));
  return true;
}

bool UseStatementVisitor::process_use_item(TSNode item, TSNode first, ReExports re_exports,
                                           std::string_view inline_module) {
  const TSNode use_tree = source_tree::use_tree(item);
  if (ts_node_is_null(use_tree)) return true;
  // The item's paths, back to back in one reused buffer.
  leaf_texts_.clear();
  leaves_.clear();
  const bool flat = source_tree::flatten_use_tree(
      use_tree, source_,
      [&](std::string_view path) {
        leaves_.push_back(Span{leaf_texts_.size(), path.size()});
        leaf_texts_ += path;
      },
      {}, true);
  if (!flat) return false;
  const bool absolute = text::trim(syntax::node_text(use_tree, source_)).starts_with("::");
  const bool visible = source_tree::has_visibility(item);
  renamed_.clear();
  aliases_.clear();
  visible_in_ = source_tree::visibility_restriction(item, source_);
  if (visible_in_ == "crate") visible_in_ = {};
  if (syntax::node_text(use_tree, source_).find("as") != std::string_view::npos) {
    std::vector<TSNode> pending{use_tree};
    while (!pending.empty()) {
      const TSNode node = pending.back();
      pending.pop_back();
      if (source_tree::kind_of(node) == Kind::UseAsClause) {
        const std::string_view original = syntax::node_text(ts_node_named_child(node, 0), source_);
        const std::size_t colon = original.rfind(':');
        renamed_.push_back(colon == std::string_view::npos ? original : original.substr(colon + 1));
        const TSNode alias = ts_node_child_by_field_name(node, "alias", 5);
        aliases_.push_back(ts_node_is_null(alias) ? std::string_view()
                                                  : source_tree::unraw(syntax::node_text(alias, source_)));
        continue;
      }
      for (std::uint32_t i = ts_node_named_child_count(node); i > 0; --i) {
        pending.push_back(ts_node_named_child(node, i - 1));
      }
    }
  }
  if (re_exports == ReExports::Globs && visible) {
    if (std::optional<std::string> glob = source_tree::glob_source_path(use_tree, source_)) {
      module_exports_.push_back({true, false, into_.add_text(inline_module), into_.add_text(*glob)});
    }
  }
  record_use(re_exports, visible, absolute, first, ts_node_end_point(item), ts_node_start_byte(item) < test_end_,
             visible && !source_tree::is_plain_pub(item, source_));
  return true;
}

void UseStatementVisitor::add_macro_use_items(TSNode macro, bool top, std::string_view name) {
  const bool test = ts_node_start_byte(macro) < test_end_;
  const bool in_place = name == "cfg_if" || name == "cfg_select" || name == "cfg_match";
  source_tree::macro_use_items(macro, source_, [&](const source_tree::MacroUseItem& item) {
    const std::size_t before = into_.occurrences.size();
    leaf_texts_.clear();
    leaves_.clear();
    for (const std::string& path : item.paths) {
      leaves_.push_back(Span{leaf_texts_.size(), path.size()});
      leaf_texts_ += path;
    }
    renamed_.assign(item.renamed.begin(), item.renamed.end());
    aliases_.clear();
    visible_in_ = {};
    record_use(top ? ReExports::Paths : ReExports::None, item.visible, item.absolute, item.first,
               ts_node_end_point(item.last), test);
    if (!in_place && into_.occurrences.size() > before) {
      const Span macro_name = into_.add_text(name);
      for (std::size_t i = before; i < into_.occurrences.size(); ++i) into_.occurrences[i].macro = macro_name;
    }
  });
}

void UseStatementVisitor::record_use(ReExports re_exports, bool visible, bool absolute, TSNode first, TSPoint end,
                                     bool test, bool restricted) {
  auto leaf = [&](Span span) { return std::string_view(leaf_texts_).substr(span.offset, span.size); };
  // Each leaf's rename: the leaves come in the order the renames were
  // found, and each rename goes to the first leaf of its name that has none
  // yet. A renamed leaf whose new name is unknown (or `_`) has an empty one.
  leaf_renames_.assign(leaves_.size(), std::nullopt);
  if (!renamed_.empty()) {
    std::vector<bool> used(renamed_.size(), false);
    for (std::size_t k = 0; k < leaves_.size(); ++k) {
      const std::string_view written = leaf(leaves_[k]);
      const std::size_t colon = written.rfind(':');
      const std::string_view name = colon == std::string_view::npos ? written : written.substr(colon + 1);
      for (std::size_t i = 0; i < renamed_.size(); ++i) {
        if (used[i] || renamed_[i] != name) continue;
        used[i] = true;
        const bool known = i < aliases_.size() && !aliases_[i].empty() && aliases_[i] != "_";
        leaf_renames_[k] = known ? aliases_[i] : std::string_view();
        break;
      }
    }
  }
  if (re_exports == ReExports::Paths) {
    for (std::size_t k = 0; k < leaves_.size(); ++k) {
      const std::string_view written = leaf(leaves_[k]);
      if (written.ends_with("::*")) {
        if (!visible) continue;
        if (const std::string_view glob = strip_leading_separators(written.substr(0, written.size() - 3));
            !glob.empty()) {
          ReExportEntry entry{false, true, Span{}, into_.add_text(glob)};
          entry.restricted = restricted;
          item_exports_.push_back(entry);
        }
        continue;
      }
      // A use is an item of its module: the modules below see it too, by
      // its new name when it is renamed (and not at all when that name is
      // unknown or `_`).
      const std::optional<std::string_view>& alias = leaf_renames_[k];
      if (alias && alias->empty()) continue;
      add_re_export(written, !visible, restricted, alias);
    }
  }

  std::optional<std::uint32_t> site;
  for (std::size_t k = 0; k < leaves_.size(); ++k) {
    std::string_view path = leaf(leaves_[k]);
    const bool glob = path.ends_with("::*");
    if (glob) path.remove_suffix(3);
    path = strip_leading_separators(path);
    if (path.empty()) continue;
    if (!site) {
      const std::uint32_t first_row = syntax::node_row(first);
      const std::uint32_t last_row = end.column == 0 && end.row > first_row ? end.row - 1 : end.row;
      Span statement{into_.texts.size(), 0};
      std::size_t next_line = line_begin(first);
      for (std::uint32_t row = first_row; row <= last_row && next_line < source_.size(); ++row) {
        if (row > first_row) into_.texts += '\n';
        const auto [line, after] = line_from(source_, next_line);
        into_.texts += line;
        next_line = after;
      }
      statement.size = into_.texts.size() - statement.offset;
      site = add_site(std::uint64_t{first_row} + 1, statement);
    }
    PathOccurrence occurrence;
    occurrence.path = into_.add_text(path);
    occurrence.test = test;
    occurrence.absolute = absolute;
    occurrence.glob = glob;
    occurrence.renamed = leaf_renames_[k].has_value();
    if (occurrence.renamed && !leaf_renames_[k]->empty()) occurrence.alias = into_.add_text(*leaf_renames_[k]);
    occurrence.scope = scope_stack_.back();
    occurrence.site = *site;
    into_.occurrences.push_back(occurrence);
  }
}

void UseStatementVisitor::add_re_export(std::string_view written, bool private_use, bool restricted,
                                        std::optional<std::string_view> alias) {
  std::string_view path = strip_leading_separators(written);
  // `use a::b::{self};` brings in b.
  if (path.ends_with("::self")) path.remove_suffix(6);
  if (path.empty()) return;
  const std::size_t last = path.rfind("::");
  if (private_use && last == std::string_view::npos) return;  // `use name;` brings in a crate
  const Span whole = into_.add_text(path);
  const Span name = alias                             ? into_.add_text(*alias)
                    : last == std::string_view::npos ? whole
                                                     : Span{whole.offset + last + 2, whole.size - last - 2};
  auto lowercase = [&](Span span) {
    const text::Decoded initial = text::decode(into_.text(span), 0);
    return span.size > 0 && initial.valid && text::is_lowercase(initial.code_point);
  };
  auto item = [&](Span source, Span original) {
    ReExportEntry entry{false, false, name, source};
    entry.private_use = private_use;
    entry.restricted = restricted;
    if (restricted && !visible_in_.empty()) entry.visible_in = into_.add_text(visible_in_);
    entry.original = original;
    item_exports_.push_back(entry);
  };
  auto module = [&] {
    ReExportEntry entry{true, false, name, whole};
    entry.restricted = restricted;
    module_exports_.push_back(entry);
  };
  if (last == std::string_view::npos) {
    // A single name may be a module or a crate as well as an item.
    if (lowercase(name)) module();
    if (!alias) item(whole, Span{});
    return;
  }
  if (!private_use && lowercase(name)) module();
  item(Span{whole.offset, last}, alias ? Span{whole.offset + last + 2, whole.size - last - 2} : Span{});
}

std::optional<std::string_view> UseStatementVisitor::path_attribute(TSNode first, TSNode item) const {
  std::optional<std::string_view> found;
  for (TSNode attribute = first; !ts_node_is_null(attribute) && !ts_node_eq(attribute, item);
       attribute = ts_node_next_sibling(attribute)) {
    if (const std::optional<std::string_view> path = source_tree::path_attribute(attribute, source_)) found = path;
  }
  return found;
}

void UseStatementVisitor::add_mod_declaration(std::string_view name, TSNode first, TSNode item) {
  ModDeclaration declaration;
  declaration.name = into_.add_text(source_tree::unraw(name));
  if (const std::optional<std::string_view> path = path_attribute(first, item)) declaration.path = into_.add_text(*path);
  declaration.directory = into_.add_text(directory_stack_.back());
  declaration.scope = scope_stack_.back();
  declaration.test = ts_node_start_byte(item) < test_end_;
  into_.mod_declarations.push_back(declaration);
}

void UseStatementVisitor::add_macro_mod_declarations(TSNode macro) {
  const bool test = ts_node_start_byte(macro) < test_end_;
  source_tree::macro_mod_declarations(macro, source_, [&](const source_tree::MacroModDeclaration& declared) {
    ModDeclaration declaration;
    declaration.name = into_.add_text(source_tree::unraw(declared.name));
    if (declared.path) declaration.path = into_.add_text(*declared.path);
    declaration.directory = Span{into_.texts.size(), 0};
    into_.texts += directory_stack_.back();
    into_.texts += declared.directory;
    declaration.directory.size = into_.texts.size() - declaration.directory.offset;
    declaration.scope = scope_stack_.back();
    declaration.test = test;
    into_.mod_declarations.push_back(declaration);
  });
}

void UseStatementVisitor::add_extern_crate(TSNode item) {
  const TSNode name = ts_node_child_by_field_name(item, "name", 4);
  const TSNode alias = ts_node_child_by_field_name(item, "alias", 5);
  if (ts_node_is_null(name)) return;
  const std::string_view crate = source_tree::unraw(syntax::node_text(name, source_));
  if (crate == "self") return;
  // The declaration uses the crate, as `use crate_name;` would.
  PathOccurrence occurrence;
  occurrence.path = into_.add_text(crate);
  occurrence.test = ts_node_start_byte(item) < test_end_;
  occurrence.absolute = true;
  occurrence.site = add_site(std::uint64_t{syntax::node_row(item)} + 1,
                             into_.add_text(text::trim(line_from(source_, line_begin(item)).first)));
  into_.occurrences.push_back(occurrence);
  if (ts_node_is_null(alias)) return;
  ReExportEntry entry{true, false, into_.add_text(source_tree::unraw(syntax::node_text(alias, source_))),
                      into_.add_text(crate)};
  entry.extern_crate = true;
  module_exports_.push_back(entry);
}

void UseStatementVisitor::process_path_expr(TSNode path, bool token) {
  std::vector<std::string_view>& segments = segments_;
  source_tree::path_segments(path, source_, segments);
  if (segments.size() < 2) return;
  const std::string_view first = segments.front();
  if (has_glob_ && !token && is_bare_name(first)) {
    add_bare_name(first, path);
    return;
  }
  // A path through a module the file declares or imports is bound when it
  // is resolved; a crate's name or a path root binds as written.
  const bool crate_named = crate_names_ != nullptr && crate_names_->contains(first);
  if (!crate_named && !is_path_root(first) && !may_name_module(first)) return;
  add_expression_occurrence(path, token);
}

void UseStatementVisitor::process_token_path(const TSTreeCursor* at) {
  const TSNode first = ts_tree_cursor_current_node(at);
  const std::string_view name = syntax::node_text(first, source_);
  // `crate::` means the crate wherever a macro puts the tokens; self:: and
  // super:: mean what the macro makes of them.
  if (name != "crate" && (crate_names_ == nullptr || !crate_names_->contains(name))) return;
  // Not the middle of a path, a field or a method (x.name::<T>), nor a
  // macro variable.
  std::size_t before = ts_node_start_byte(first);
  while (before > 0 && (source_[before - 1] == ' ' || source_[before - 1] == '\t' || source_[before - 1] == '\n' ||
                        source_[before - 1] == '\r')) {
    --before;
  }
  if (before > 0 && (source_[before - 1] == ':' || source_[before - 1] == '.' || source_[before - 1] == '$' ||
                     source_[before - 1] == '#')) {
    return;
  }
  // A use item among the tokens is read as one (add_macro_use_items).
  if (before >= 3 && source_.substr(before - 3, 3) == "use" && (before == 3 || !is_word_byte(source_[before - 4]))) {
    return;
  }
  std::vector<std::string_view>& segments = segments_;
  segments.assign(1, name);
  TSTreeCursor next = ts_tree_cursor_copy(at);
  while (ts_tree_cursor_goto_next_sibling(&next)) {
    if (syntax::node_text(ts_tree_cursor_current_node(&next), source_) != "::" ||
        !ts_tree_cursor_goto_next_sibling(&next)) {
      break;
    }
    const TSNode segment = ts_tree_cursor_current_node(&next);
    if (source_tree::kind_of(segment) != Kind::Identifier) break;
    segments.push_back(source_tree::unraw(syntax::node_text(segment, source_)));
  }
  ts_tree_cursor_delete(&next);
  if (segments.size() >= 2) add_expression_occurrence(first, true);
}

std::uint32_t UseStatementVisitor::expression_site(TSNode at) {
  // Paths come in source order, so the paths of one line come one after
  // another and share the line's site.
  const std::uint32_t row = syntax::node_row(at);
  if (!expression_site_ || expression_site_->first != row) {
    const std::string_view line = line_from(source_, line_begin(at)).first;
    expression_site_.emplace(row, add_site(std::uint64_t{row} + 1, into_.add_text(text::trim(line))));
  }
  return expression_site_->second;
}

void UseStatementVisitor::add_bare_name(std::string_view name, TSNode at) {
  const bool test = ts_node_start_byte(at) < test_end_;
  if (!bare_seen_.emplace(scope_stack_.back(), name, test).second) return;
  bare_names_.push_back(BareName{name, scope_stack_.back(), expression_site(at), test});
}

void UseStatementVisitor::add_expression_occurrence(TSNode path, bool token) {
  const std::vector<std::string_view>& segments = segments_;
  const std::uint32_t site = expression_site(path);
  PathOccurrence occurrence;
  occurrence.path = Span{into_.texts.size(), 0};
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    if (i > 0) into_.texts += "::";
    into_.texts += segments[i];
  }
  occurrence.path.size = into_.texts.size() - occurrence.path.offset;
  occurrence.last = into_.add_text(segments.back());
  occurrence.expression = true;
  occurrence.token = token;
  occurrence.test = ts_node_start_byte(path) < test_end_;
  occurrence.scope = scope_stack_.back();
  occurrence.site = site;
  into_.occurrences.push_back(occurrence);
}

bool UseStatementVisitor::walk() {
  const TSNode root = tree_.root();
  std::unique_ptr<TSTreeCursor, void (*)(TSTreeCursor*)> cursor(new TSTreeCursor(ts_tree_cursor_new(root)),
                                                                 [](TSTreeCursor* c) {
                                                                   ts_tree_cursor_delete(c);
                                                                   delete c;
                                                                 });
  // One level per ancestor of the cursor's node. A level remembers where the
  // current run of outer attributes and doc comments among its children
  // began: a use item right after such a run starts at the run.
  struct Level {
    TSSymbol symbol;
    bool module = false;  // an inline module entered at this level
    // A public inline module at the top level, whose public glob uses are
    // re-exports under its name.
    std::string_view exporting_module;
    std::optional<TSNode> run_start;  // the run's first node
    std::uint32_t end = 0;
    // Whether every child is looked at: at the top level, where module
    // declarations and re-exports stand, and among modules nested to the
    // bound, each of which counts against it. Elsewhere the walk goes only
    // to the children holding a keyword and passes over the others, noting
    // no more than whether they continue a run.
    bool every_child = false;
    // Whether the children are items of a module: the file's, or an inline
    // module's body.
    bool items = false;
  };
  const std::vector<Kind>& kinds = source_tree::kind_table();
  auto kind_at = [&](TSNode node) {
    const TSSymbol symbol = ts_node_symbol(node);
    return symbol < kinds.size() ? kinds[symbol] : Kind::Other;
  };
  auto kind_of_symbol = [&](TSSymbol symbol) { return symbol < kinds.size() ? kinds[symbol] : Kind::Other; };
  auto continues_run = [&](TSNode node, Kind kind) {
    if (kind == Kind::AttributeItem) return true;
    if (kind != Kind::LineComment && kind != Kind::BlockComment) return false;
    // Only a comment opening with /// or /** can be an outer doc comment;
    // the grammar's marker decides for those.
    const std::string_view opening = source_.substr(ts_node_start_byte(node), 3);
    return (opening == "///" || opening == "/**") && source_tree::is_outer_doc_comment(node);
  };
  auto pass_over = [&](Level& level, TSNode node) {
    if (!continues_run(node, kind_at(node))) {
      level.run_start.reset();
    } else if (!level.run_start) {
      level.run_start = node;
    }
  };
  std::vector<Level> levels{Level{ts_node_symbol(root), false, {}, std::nullopt, ts_node_end_byte(root), true, true}};

  // Moves the cursor to the first child of `node` to look at, pushing the
  // node's level; false, with the cursor left on the node, when there is
  // none.
  auto enter = [&](TSNode node, TSSymbol symbol, bool module, std::string_view exporting_module) {
    const KeywordHit* hit = next_hit(ts_node_start_byte(node));
    Level level{symbol,
                module,
                exporting_module,
                std::nullopt,
                ts_node_end_byte(node),
                scope_stack_.size() > source_tree::kMaxNesting,
                levels.back().module && kind_at(node) == Kind::DeclarationList};
    if (hit == nullptr || hit->end > level.end) return false;
    if (level.every_child) {
      if (!ts_tree_cursor_goto_first_child(cursor.get())) return false;
      levels.push_back(level);
      return true;
    }
    const std::int64_t index = ts_tree_cursor_goto_first_child_for_byte(cursor.get(), hit->start);
    if (index < 0) return false;
    const TSNode first = ts_tree_cursor_current_node(cursor.get());
    if (index > 0 && (kind_at(first) == Kind::UseDeclaration || kind_at(first) == Kind::ModItem ||
                      continues_run(first, kind_at(first)))) {
      // A run before it may begin among the children jumped over.
      TSTreeCursor passed = ts_tree_cursor_new(node);
      ts_tree_cursor_goto_first_child(&passed);
      for (std::int64_t i = 0; i < index; ++i) {
        pass_over(level, ts_tree_cursor_current_node(&passed));
        ts_tree_cursor_goto_next_sibling(&passed);
      }
      ts_tree_cursor_delete(&passed);
    }
    levels.push_back(level);
    return true;
  };
  // Moves the cursor to the next child of the current level to look at;
  // false when there is none.
  auto next_child = [&] {
    Level& level = levels.back();
    if (level.every_child) return ts_tree_cursor_goto_next_sibling(cursor.get());
    const KeywordHit* hit = next_hit(ts_node_end_byte(ts_tree_cursor_current_node(cursor.get())));
    if (hit == nullptr || hit->end > level.end) return false;
    while (ts_tree_cursor_goto_next_sibling(cursor.get())) {
      const TSNode node = ts_tree_cursor_current_node(cursor.get());
      if (ts_node_end_byte(node) > hit->start) return true;
      pass_over(level, node);
    }
    return false;
  };

  // A name standing alone where an item's may (a type, a constructor, a
  // constant), not where one is declared.
  auto take_bare_name = [&](TSNode node, TSSymbol parent) {
    if (!has_glob_) return;
    switch (kind_of_symbol(parent)) {
      case Kind::NamedItem:
      case Kind::TypeParameter:
      case Kind::Attribute:
      case Kind::ScopedIdentifier:
      case Kind::ScopedTypeIdentifier:
      case Kind::MacroInvocation:
      case Kind::MacroDefinition:
      case Kind::ModItem: return;
      default: break;
    }
    const std::string_view name = syntax::node_text(node, source_);
    if (is_bare_name(name)) add_bare_name(name, node);
  };

  if (ts_node_symbol(root) == kErrorSymbol) {
    into_.errors.emplace_back(ts_node_start_byte(root), ts_node_end_byte(root));
    return finish();
  }
  if (!ts_tree_cursor_goto_first_child(cursor.get())) return finish();
  for (unsigned steps = 1;; ++steps) {
    if (steps % syntax::kStepsPerTimeCheck == 0 && tree_.expired()) return false;
    const TSNode node = ts_tree_cursor_current_node(cursor.get());
    Level& parent = levels.back();
    bool descend = true;
    bool module = false;
    std::string_view exporting_module;
    const TSSymbol symbol = ts_node_symbol(node);
    const Kind kind = symbol < kinds.size() ? kinds[symbol] : Kind::Other;
    if (symbol == kErrorSymbol) {
      into_.errors.emplace_back(ts_node_start_byte(node), ts_node_end_byte(node));
      parent.run_start.reset();
      descend = false;
    } else if (continues_run(node, kind)) {
      if (!parent.run_start) parent.run_start = node;
      descend = kind == Kind::AttributeItem;  // an attribute's value may hold paths
    } else {
      const std::optional<TSNode> run_start = std::exchange(parent.run_start, std::nullopt);
      // What only documentation builds compile is never resolved.
      const bool doc_only = run_start && test_code::attributes_require(*run_start, node, source_, "doc");
      if (doc_only) {
        descend = false;
      } else if (run_start && ts_node_start_byte(node) >= test_end_ &&
          test_code::attributes_require_test(*run_start, node, source_)) {
        test_end_ = ts_node_end_byte(node);
      } else if (ts_node_start_byte(node) >= test_end_ && test_code::is_inner_test_attribute(node, source_)) {
        test_end_ = parent.end;  // `#![cfg(test)]`: the rest of the enclosing module
      }
      switch (doc_only ? Kind::Other : kind) {
        case Kind::UseDeclaration: {
          // Top-level uses and the uses in the body of a top-level inline
          // module (module item, then its declaration list) may re-export.
          const bool top = levels.size() == 1;
          const std::string_view exporting = levels.size() == 3 ? levels[1].exporting_module : std::string_view();
          const ReExports re_exports = top ? ReExports::Paths : exporting.empty() ? ReExports::None : ReExports::Globs;
          if (!process_use_item(node, run_start.value_or(node), re_exports, exporting)) return false;
          descend = false;
          break;
        }
        case Kind::ModItem:
          if (const std::optional<source_tree::ModItem> item = source_tree::mod_item(node, source_)) {
            if (!item->has_body()) {
              // rustc reads no `mod name;` in a block.
              if (parent.items) add_mod_declaration(item->name, run_start.value_or(node), node);
              break;
            }
            if (scope_stack_.size() > source_tree::kMaxNesting) return false;
            // The inline module's directory, for the files its `mod name;`
            // declarations name: its #[path], else its name.
            enter_module(item->name, path_attribute(run_start.value_or(node), node)
                                         .value_or(source_tree::unraw(item->name)));
            module = true;
            if (levels.size() == 1 && source_tree::is_plain_pub(node, source_)) exporting_module = item->name;
          }
          break;
        case Kind::MacroInvocation: {
          const TSNode name = ts_node_child_by_field_name(node, "macro", 5);
          const std::string_view called = source_tree::macro_name(node, source_);
          const bool unresolved = source_tree::keeps_tokens_unresolved(called);
          if (parent.items && !unresolved) {
            add_macro_mod_declarations(node);
            // Uses written there are items of the module as well
            // (cfg_rt! { use crate::runtime::Builder; }).
            add_macro_use_items(node, levels.size() == 1, called);
          }
          // A macro named through a crate (meili_snap::snapshot!) is that
          // crate's; its tokens stay unread.
          if (!ts_node_is_null(name) && kind_at(name) == Kind::ScopedIdentifier) process_path_expr(name);
          // quote! { other::X } is its users' path, stringify!(a::b) text.
          if (unresolved) descend = false;
          break;
        }
        case Kind::MacroDefinition: {
          const TSNode name = ts_node_child_by_field_name(node, "name", 4);
          if (!ts_node_is_null(name) && syntax::node_text(node, source_).find(":item") != std::string_view::npos) {
            into_.item_macros.push_back(into_.add_text(syntax::node_text(name, source_)));
          }
          break;
        }
        case Kind::NamedItem:
          if (has_glob_ && parent.items) {
            const TSNode name = ts_node_child_by_field_name(node, "name", 4);
            if (!ts_node_is_null(name)) own_names_.insert(source_tree::unraw(syntax::node_text(name, source_)));
          }
          if (levels.size() == 1) {
            if (const std::optional<std::string_view> name = source_tree::visible_item_name(node, source_)) {
              into_.items.push_back(into_.add_text(*name));
            } else if (const TSNode name = ts_node_child_by_field_name(node, "name", 4); !ts_node_is_null(name)) {
              into_.private_items.push_back(into_.add_text(source_tree::unraw(syntax::node_text(name, source_))));
            }
          }
          break;
        case Kind::ScopedIdentifier:
          switch (kind_of_symbol(parent.symbol)) {
            case Kind::Attribute:
              // An attribute macro named through a crate (#[tokio::main]); a
              // tool's attribute (#[rust_analyzer::rust_fixture]) names none.
              process_path_expr(node, true);
              break;
            // A path's own prefix, a macro's name (read with the macro) and
            // a visibility's module are no paths of their own.
            case Kind::ScopedIdentifier:
            case Kind::ScopedTypeIdentifier:
            case Kind::MacroInvocation:
            case Kind::VisibilityModifier: break;
            // Every other: an expression's, a pattern's or a type's path.
            default: process_path_expr(node); break;
          }
          break;
        case Kind::Identifier:
        case Kind::Crate:
          // A path among a macro's or an attribute's tokens (vec![b::X],
          // #[derive(b::X)], #[command(version = crate::version::short())]).
          if (kind_of_symbol(parent.symbol) == Kind::TokenTree) {
            process_token_path(cursor.get());
          } else if (kind == Kind::Identifier) {
            take_bare_name(node, parent.symbol);
            // A function called by its name alone (run()): a call's only
            // identifier child (its arguments are a node of their own).
            if (kind_of_symbol(parent.symbol) == Kind::CallExpression && has_glob_) {
              const std::string_view name = syntax::node_text(node, source_);
              if (!name.empty() && name.front() >= 'a' && name.front() <= 'z') add_bare_name(name, node);
            }
          }
          break;
        case Kind::TypeIdentifier: take_bare_name(node, parent.symbol); break;
        case Kind::ExternCrateDeclaration:
          if (levels.size() == 1) add_extern_crate(node);
          break;
        case Kind::ScopedTypeIdentifier:
          if (kind_of_symbol(parent.symbol) != Kind::ScopedTypeIdentifier) process_path_expr(node);
          break;
        case Kind::LineComment:
        case Kind::BlockComment: descend = false; break;
        default: break;
      }
    }

    if (descend && enter(node, symbol, module, exporting_module)) continue;
    if (module) leave_module();
    while (!next_child()) {
      if (!ts_tree_cursor_goto_parent(cursor.get()) || levels.size() == 1) return finish();
      if (levels.back().module) leave_module();
      levels.pop_back();
    }
  }
}

void read_use_lines(std::string_view source, SourceFacts& into,
                    std::span<const std::pair<std::uint32_t, std::uint32_t>> within) {
  std::uint64_t number = 0;
  std::size_t range = 0;
  for (std::string_view line : text::lines(source)) {
    ++number;
    if (!within.empty()) {
      const auto begin = static_cast<std::size_t>(line.data() - source.data());
      // A line is read when it begins inside a range, or a range begins on it.
      while (range < within.size() && within[range].second <= begin) ++range;
      if (range == within.size()) break;
      if (within[range].first >= begin + line.size() + 1) continue;
    }
    const std::string_view trimmed = text::trim(line);
    if (trimmed.size() < 4 || !trimmed.starts_with("use ") || !trimmed.ends_with(';')) continue;
    std::string_view path = trimmed.substr(4, trimmed.size() - 5);
    if (const std::size_t brace = path.find('{'); brace != std::string_view::npos) {
      path = text::trim(path.substr(0, brace));
      while (path.ends_with("::")) path.remove_suffix(2);
    }
    if (const std::size_t as = path.find(" as "); as != std::string_view::npos) path = text::trim(path.substr(0, as));
    if (path.empty()) continue;
    into.sites.push_back(Site{number, into.add_text(trimmed)});
    PathOccurrence occurrence;
    occurrence.path = into.add_text(path);
    occurrence.site = static_cast<std::uint32_t>(into.sites.size() - 1);
    into.occurrences.push_back(occurrence);
  }
}

ParsedSource read_source(std::string_view source, std::string_view shown, FactsArena* arena,
                         std::chrono::milliseconds time_limit, const NameSet* crate_names) {
  SourceFacts facts;
  facts.loc = count_code_lines(source, kCommentRules);
  {
    // The tree goes before the facts are packed (see ParsedSource).
    const std::optional<syntax::Tree> tree = source_tree::parse(source, shown, time_limit);
    if (!tree) {
      facts.abandoned = true;
      return ParsedSource(facts, arena);
    }
    facts.clean = UseStatementVisitor(*tree, source, facts, crate_names).walk();
    // What the tree holds inside an error node is read line by line.
    if (facts.clean && !facts.errors.empty()) read_use_lines(source, facts, facts.errors);
    if (!syntax::finished_in_time(*tree, shown)) {
      SourceFacts given_up;
      given_up.loc = facts.loc;
      given_up.abandoned = true;
      return ParsedSource(given_up, arena);
    }
  }
  if (facts.clean) return ParsedSource(facts, arena);
  SourceFacts fallback;
  fallback.loc = facts.loc;
  read_use_lines(source, fallback);
  return ParsedSource(fallback, arena);
}

bool ParsedSources::is_key(const std::filesystem::path& file) {
  const std::string& text = file.native();
  return !text.starts_with("./") && !text.ends_with("/.") && !text.ends_with("/..") &&
         text.find("/./") == std::string::npos && text.find("/../") == std::string::npos &&
         text.find("//") == std::string::npos && text != "." && text != "..";
}

std::string ParsedSources::key(const std::filesystem::path& file) {
  // Most paths are normal already; normalising costs more than the lookup.
  return is_key(file) ? file.native() : file.lexically_normal().native();
}

void ParsedSources::insert(const std::filesystem::path& file, ParsedSource parsed) {
  sources_.insert_or_assign(key(file), std::move(parsed));
}

const ParsedSource* ParsedSources::find(const std::filesystem::path& file) const {
  const auto found = is_key(file) ? sources_.find(std::string_view(file.native())) : sources_.find(key(file));
  return found == sources_.end() ? nullptr : &found->second;
}

}  // namespace quillbarrow::scanner::rust::module_scanner
