#pragma once
// One reading of a Rust module file: everything the scan needs of it that
// does not depend on where the file stands in a crate, taken from a single
// parse. The re-export maps are built from these readings first, and the
// module scan reuses them, so no file is parsed twice.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <tree_sitter/api.h>

#include "scanner/block_names.h"
#include "scanner/syntax.h"

namespace quillbarrow::scanner::rust::module_scanner {

// A piece of the texts of a file's facts.
struct Span {
  std::size_t offset = 0;
  std::size_t size = 0;
};

// Where paths stand: the line and the statement text of a use item (or a
// fallback line), or the line of path expressions. Paths of one use item,
// and path expressions on one line, share their site, so a long statement
// is held once however many paths it names.
struct Site {
  std::uint64_t line = 0;
  Span statement;
};

// One path the file names, before it is made absolute and resolved.
struct PathOccurrence {
  // A use path or a fallback line's path (leading "::" removed); for a path
  // expression, its segments but the last joined by "::".
  Span path;
  // The last segment of a path expression; empty for the other kinds.
  Span last;
  bool expression = false;
  // Inside an item compiled only for tests (`#[cfg(test)]`).
  bool test = false;
  // Written with a leading "::": a crate, whatever the scope holds.
  bool absolute = false;
  // A glob's path (a::b for a::b::*).
  bool glob = false;
  // A use path renamed with `as`: its last segment is no name of the scope;
  // `alias` is, when known.
  bool renamed = false;
  // Among a macro's or an attribute's tokens, or an attribute's path: a
  // crate's only when the crate's code names that crate (a dependency's or
  // its own name).
  bool token = false;
  // Index into the scopes: the inline modules around the path.
  std::uint32_t scope = 0;
  // Index into the sites.
  std::uint32_t site = 0;
  // For a use written among the tokens of a macro other than the cfg_if!
  // family, the macro's name: unless the macro emits items as written, its
  // self:: and super:: paths mean what the macro makes of them.
  Span macro;
  Span alias;
  // A name written alone or first in a path beginning with an upper-case
  // name (`Foo`, `Foo::new()`), tried as `path::last` through the glob
  // import `path` of its scope: one occurrence per glob, all of one name
  // sharing this number (from 1), the first the resolver binds standing.
  std::uint32_t candidate = 0;
};

// A `mod name;` declaration of the file's module or of an inline module
// in it: the module's name (a raw identifier without its "r#"), and the
// file a `#[path = "…"]` attribute names, as written (empty without one).
struct ModDeclaration {
  Span name;
  Span path;
  // The inline modules around it as directories, outermost first, each
  // "/"-terminated ("handlers/" for `mod handlers { mod x; }`); an inline
  // module's own #[path] stands for its name. Empty at the top level.
  Span directory;
  // Index into the scopes: the inline module it stands in.
  std::uint32_t scope = 0;
  // Declared under `#[cfg(test)]`: the module is compiled only for tests.
  bool test = false;

  bool top_level() const { return scope == 0 && directory.size == 0; }
};

// A top-level public re-export of the file, before its source path is
// resolved against the crate.
struct ReExportEntry {
  bool module = false;  // an entry of the module map, else of the item map
  // A glob re-export (`pub use m::*`) at the top level: `source` is the
  // glob's path, `name` empty.
  bool glob = false;
  Span name;
  Span source;
  // `extern crate source as name;`: a name the file's crate gives that
  // crate (a module entry).
  bool extern_crate = false;
  // A `use` without visibility: its name is seen only from the module
  // itself and the modules below it.
  bool private_use = false;
  // A `pub(crate)`, `pub(super)` or `pub(in …)` re-export: seen from its
  // crate alone, and for the last two from the module `visible_in` names
  // (`super`, or the path after `in`) alone.
  bool restricted = false;
  Span visible_in = {};
  // For `use a::B as C;` (name C, source a), the name B the item has
  // where it comes from; empty without a rename.
  Span original = {};
};

// The glob imports of one scope that names written alone are tried
// through: real code writes a few, and a bound keeps a file of many globs
// and many names from costing their product.
inline constexpr std::size_t kGlobsPerScope = 32;

// What the walk over one file collects, in buffers that grow as it goes.
struct SourceFacts {
  std::uint64_t loc = 0;
  bool abandoned = false;
  bool clean = false;
  // The file's `mod name;` declarations, at the top level and in inline
  // modules, also those written inside a macro invocation where an item
  // may stand.
  std::vector<ModDeclaration> mod_declarations;
  std::vector<PathOccurrence> occurrences;
  std::vector<Site> sites;
  // The inline modules around paths, outermost first, joined by "::"; the
  // first scope is the file's top level, "".
  std::vector<Span> scopes{Span{}};
  // Item entries, then module entries, each in source order: the order the
  // maps take them in.
  std::vector<ReExportEntry> re_exports;
  // The names of the top-level items visible outside the file's module
  // (structs, enums, traits, functions and the like with any `pub`).
  std::vector<Span> items;
  // The `macro_rules!` macros the file defines that take items and emit
  // them as written (a rule matching `$…:item`).
  std::vector<Span> item_macros;
  // The names of the top-level items without visibility, seen from the
  // module and the modules below it (through their `use super::*;`).
  std::vector<Span> private_items;
  // Every text the spans name, back to back.
  std::string texts;
  // The byte ranges of the tree's error nodes met by the walk, in source
  // order; not kept in the packed facts.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> errors;

  std::string_view text(Span span) const { return std::string_view(texts).substr(span.offset, span.size); }
  Span add_text(std::string_view piece);
};

// Memory for the facts a scan keeps while it parses every other file:
// large blocks, each shared by the facts of many files and all freed
// together. Kept facts in blocks of their own, among the parser's
// short-lived ones, would split the free memory every later parse draws
// from and slow each of them. Any thread may take memory.
class FactsArena {
 public:
  FactsArena() = default;
  FactsArena(const FactsArena&) = delete;
  FactsArena& operator=(const FactsArena&) = delete;

  // `bytes` of memory aligned like std::max_align_t, alive as long as the
  // arena.
  std::byte* allocate(std::size_t bytes);

 private:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  std::mutex mutex_;
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* next_ = nullptr;
  std::size_t left_ = 0;
};

// The facts of one file, packed into one piece of memory once the file's
// tree is gone: from `arena` when given (for facts kept while other files
// are parsed), else a block of its own.
class ParsedSource {
 public:
  ParsedSource() = default;
  explicit ParsedSource(const SourceFacts& facts, FactsArena* arena = nullptr);

  std::uint64_t loc() const { return loc_; }
  // The parse took too long and was given up (after its WARN line): the
  // file is skipped, and nothing else is read from it.
  bool abandoned() const { return abandoned_; }
  // Read from the tree (nesting within bounds): what the tree holds outside
  // its error nodes, plus the line fallback's paths on the lines of those
  // nodes. Otherwise the occurrences are the line fallback's for the whole
  // file, and there are no declarations and no re-exports.
  bool clean() const { return clean_; }
  // The `mod name;` declarations, in source order.
  std::span<const ModDeclaration> mod_declarations() const { return part<ModDeclaration>(Part::ModDeclarations); }
  // Use paths and qualifying path expressions in source order.
  std::span<const PathOccurrence> occurrences() const { return part<PathOccurrence>(Part::Occurrences); }
  std::span<const Site> sites() const { return part<Site>(Part::Sites); }
  std::span<const Span> scopes() const { return part<Span>(Part::Scopes); }
  std::span<const ReExportEntry> re_exports() const { return part<ReExportEntry>(Part::ReExports); }
  std::span<const Span> items() const { return part<Span>(Part::Items); }
  std::span<const Span> item_macros() const { return part<Span>(Part::ItemMacros); }
  std::span<const Span> private_items() const { return part<Span>(Part::PrivateItems); }
  std::string_view text(Span span) const {
    return std::string_view(reinterpret_cast<const char*>(storage_) + offsets_[Part::Texts], sizes_[Part::Texts])
        .substr(span.offset, span.size);
  }

 private:
  enum Part : std::size_t {
    Occurrences,
    Sites,
    Scopes,
    ModDeclarations,
    ReExports,
    Items,
    ItemMacros,
    PrivateItems,
    Texts,
    Parts
  };

  template <typename T>
  std::span<const T> part(Part which) const {
    if (sizes_[which] == 0) return {};
    return std::span<const T>(reinterpret_cast<const T*>(storage_ + offsets_[which]), sizes_[which]);
  }

  std::uint64_t loc_ = 0;
  bool abandoned_ = false;
  bool clean_ = false;
  std::array<std::size_t, Parts> offsets_{};
  std::array<std::size_t, Parts> sizes_{};  // elements (bytes for the texts)
  const std::byte* storage_ = nullptr;
  std::unique_ptr<std::byte[]> owned_;  // the storage unless it is an arena's
};

// Parses `source` once (bounded; `shown` names the file in the WARN line of
// an abandoned parse) and reads everything above from the tree; the facts
// are packed into `arena` when given. A parse or a walk of its tree that
// runs past `time_limit` leaves the source abandoned. `crate_names` are the
// names code gives the workspace's crates (see UseStatementVisitor).
ParsedSource read_source(std::string_view source, std::string_view shown, FactsArena* arena = nullptr,
                         std::chrono::milliseconds time_limit = syntax::kParseTimeLimit,
                         const NameSet* crate_names = nullptr);

// The readings of the files the re-export maps were built from, by path
// (lexically normal), for the module scan to reuse. Built before the module
// scan and only read during it.
class ParsedSources {
 public:
  void insert(const std::filesystem::path& file, ParsedSource parsed);
  const ParsedSource* find(const std::filesystem::path& file) const;
  bool contains(const std::filesystem::path& file) const { return find(file) != nullptr; }
  std::size_t size() const { return sources_.size(); }
  void reserve(std::size_t count) { sources_.reserve(count); }

  // The key of a path: lexically normal ("a/./b" and "a/b" alike).
  static std::string key(const std::filesystem::path& file);
  // Whether a path is its own key already, as most are.
  static bool is_key(const std::filesystem::path& file);

  // Where readings kept here pack their facts.
  FactsArena& arena() { return *arena_; }

 private:
  // Looked up by text views, so that a path that is its own key is found
  // without a copy.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::unordered_map<std::string, ParsedSource, Hash, std::equal_to<>> sources_;
  std::unique_ptr<FactsArena> arena_ = std::make_unique<FactsArena>();
};

// Where a keyword stands: its first byte and the byte after it.
struct KeywordHit {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// The walk over one parsed file that collects its paths: every use item
// wherever it stands; every path of two or more segments of an expression,
// a pattern, a type or a macro's name that begins with self, crate, super,
// one of `crate_names` (the names code gives the workspace's crates) or a
// lower-case name other than std, core and alloc; and every path naming an
// attribute macro or standing among a macro's or an attribute's tokens that
// begins with one of `crate_names`. On the way it takes the `mod name;`
// declarations of the file's module and of its inline modules, and the
// top-level re-exports.
class UseStatementVisitor {
 public:
  // Everything read goes into `into`.
  UseStatementVisitor(const syntax::Tree& tree, std::string_view source, SourceFacts& into,
                      const NameSet* crate_names = nullptr);

  // Walks the whole file; false when inline modules or use trees nest
  // deeper than source_tree::kMaxNesting.
  bool walk();

  // Records one path of an expression, a pattern, a type or a macro's
  // name that begins with a path root, a crate's name or a lower-case name
  // (a module the file may declare or import, bound when the path is
  // resolved); `token` for an attribute's path, read as tokens are.
  void process_path_expr(TSNode path, bool token = false);
  // Records the path among a token tree's tokens that the identifier at
  // the cursor begins, when the identifier names a crate and a "::" and
  // another name follow.
  void process_token_path(const TSTreeCursor* at);

 private:
  // What a use item can re-export: nothing, its paths (at the top level), or
  // its glob's source (in a public inline module at the top level).
  enum class ReExports { None, Paths, Globs };
  // `first` begins the statement: the item or the run of attributes and
  // doc comments before it.
  bool process_use_item(TSNode item, TSNode first, ReExports re_exports, std::string_view inline_module);
  // The paths in `leaves_` of one use item beginning at `first` and ending
  // at `end`: its re-exports (`renamed_` names those it renames) and
  // occurrences.
  void record_use(ReExports re_exports, bool visible, bool absolute, TSNode first, TSPoint end, bool test,
                  bool restricted = false);
  // The use items written among the tokens of a macro invocation at item
  // level, `top` when it stands at the file's top level.
  void add_macro_use_items(TSNode macro, bool top, std::string_view name);
  void add_re_export(std::string_view path, bool private_use = false, bool restricted = false,
                     std::optional<std::string_view> alias = std::nullopt);
  // A `mod name;` declaration; `first` begins the run of attributes before
  // the item, which may name its file.
  void add_mod_declaration(std::string_view name, TSNode first, TSNode item);
  // The `mod name;` declarations written among the tokens of a macro
  // invocation (any macro, and macros nested in it).
  void add_macro_mod_declarations(TSNode macro);
  // `extern crate name as alias;`: a module entry alias → name.
  void add_extern_crate(TSNode item);
  // The file the last #[path = "…"] among the attributes from `first` up
  // to `item` names.
  std::optional<std::string_view> path_attribute(TSNode first, TSNode item) const;
  // Records `segments_` as a path expression standing at `path`, `token`
  // when it stands among tokens.
  void add_expression_occurrence(TSNode path, bool token = false);
  // A name written alone, or first in a path (`Foo::new()`), that a glob
  // import of the scope may bring in.
  void add_bare_name(std::string_view name, TSNode at);
  // The site of the line `at` begins on.
  std::uint32_t expression_site(TSNode at);
  bool finish();
  // The first keyword at or after byte `from`, or none; the walk asks for
  // places in source order only.
  const KeywordHit* next_hit(std::uint32_t from);
  // Enters an inline module; `directory` is the directory its `mod name;`
  // declarations look in, below the enclosing one's.
  void enter_module(std::string_view name, std::string_view directory);
  void leave_module();
  std::uint32_t add_site(std::uint64_t line, Span statement);

  const syntax::Tree& tree_;
  std::string_view source_;
  SourceFacts& into_;
  const NameSet* crate_names_;
  // Whether the file has a glob import, without which a name written alone
  // binds to nothing another file holds that a use does not already name.
  bool has_glob_ = false;
  // Where the words use, self, crate and super stand in the source, as far
  // as they may begin a use item or a path. A subtree holding none holds no
  // use item and no path beginning with self, crate or super (and an inline
  // module without them no path at all), so the walk passes over it.
  std::vector<KeywordHit> hits_;
  std::size_t next_hit_ = 0;
  struct BareName {
    std::string_view name;
    std::uint32_t scope;
    std::uint32_t site;
    bool test;
  };
  // The first of each name written alone per scope, in and outside test
  // code, and the names the file's modules declare items by.
  std::vector<BareName> bare_names_;
  std::set<std::tuple<std::uint32_t, std::string_view, bool>> bare_seen_;
  std::unordered_set<std::string_view> own_names_;
  std::vector<std::uint32_t> scope_stack_{0};
  // The inline modules' directories around the walk, each "/"-terminated.
  std::vector<std::string> directory_stack_{std::string()};
  // Where the items compiled only for tests that the walk is in end: what
  // begins before this byte is test code.
  std::uint32_t test_end_ = 0;
  // The row of the last path expression and its site.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> expression_site_;
  // Reused while the walk goes: a path's segments, a use item's paths.
  std::vector<std::string_view> segments_;
  std::string leaf_texts_;
  std::vector<Span> leaves_;
  std::vector<std::string_view> renamed_;
  // The module a `pub(super)` or `pub(in …)` of the use item being recorded
  // names (empty for any other visibility).
  std::string_view visible_in_;
  // The new names of renamed_, where the walk knows them (empty for the
  // uses read among a macro's tokens).
  std::vector<std::string_view> aliases_;
  // Per leaf of the use item being recorded: its new name when renamed
  // (empty when unknown), none otherwise.
  std::vector<std::optional<std::string_view>> leaf_renames_;
  std::vector<ReExportEntry> item_exports_;
  std::vector<ReExportEntry> module_exports_;
};

// The line fallback of a file that does not parse: one-line `use`
// statements, in line order, not de-duplicated; appended to `into`. With
// `within` (byte ranges in source order), only the lines beginning inside
// one of them.
void read_use_lines(std::string_view source, SourceFacts& into,
                    std::span<const std::pair<std::uint32_t, std::uint32_t>> within = {});

}  // namespace quillbarrow::scanner::rust::module_scanner
