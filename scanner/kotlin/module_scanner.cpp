#include "scanner/kotlin/module_scanner.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>

#include "scanner/block_names.h"
#include "scanner/jvm/source_directories.h"
#include "scanner/kotlin/gradle_parser.h"
#include "scanner/line_count.h"
#include "scanner/path_rewrite.h"
#include "scanner/workspace_reads.h"
#include "support/fs.h"
#include "support/paths.h"
#include "support/text.h"

namespace quillbarrow::scanner::kotlin::module_scanner {
namespace {

namespace stdfs = std::filesystem;
namespace text = support::text;
using core::BuildingBlock;
using core::BuildingBlockKind;
using core::Language;

constexpr std::array<std::string_view, 4> kPlatformPrefixes = {"kotlin.", "java.", "javax.", "android."};
constexpr std::array<std::string_view, 2> kLanguageDirectories = {"kotlin", "java"};

// The Directory blocks the test sources go below: "androidTest" for the
// instrumented tests of an Android module, "test" for every other test set.
constexpr std::array<std::string_view, 2> kTestGroups = {"test", "androidTest"};

std::size_t test_group(std::string_view set) {
  return set.starts_with("androidTest") || set.starts_with("androidInstrumentedTest") ? 1 : 0;
}

bool has_gradle_build_script(const stdfs::path& directory, const support::TreeListing& listing) {
  return jvm::find_gradle_build_file(directory, listing).has_value();
}

bool is_module_directory(const stdfs::path& directory, const support::TreeListing& listing) {
  return has_gradle_build_script(directory, listing) || listing.exists(directory / "pom.xml");
}

// A Gradle module's sources are all of its source sets; another module's
// the first of src/main/kotlin and src/main/java, and the test roots of
// "test" and "androidTest". Main files, then one group per test group.
support::Result<jvm::ModuleSources> collect_sources(const stdfs::path& directory, const ScanConfig& config,
                                                    const RootBoundary& boundary) {
  const support::TreeListing& listing = *config.listing;
  std::vector<jvm::SourceRoot> roots;
  if (has_gradle_build_script(directory, listing)) {
    roots = jvm::gradle_source_roots(directory, kLanguageDirectories, boundary, listing);
  } else {
    constexpr std::array<std::string_view, 2> kMainRoots = {"src/main/kotlin", "src/main/java"};
    if (std::optional<stdfs::path> root = jvm::source_root(directory, kMainRoots, boundary, listing)) {
      roots.push_back(jvm::SourceRoot{std::move(*root), false, "main"});
    }
    for (std::string_view set : kTestGroups) {
      for (std::string_view language : kLanguageDirectories) {
        const std::string candidate = "src/" + std::string(set) + "/" + std::string(language);
        const std::array<std::string_view, 1> one = {candidate};
        if (std::optional<stdfs::path> root = jvm::source_root(directory, one, boundary, listing)) {
          roots.push_back(jvm::SourceRoot{std::move(*root), true, std::string(set)});
        }
      }
    }
  }
  jvm::apply_configured_sources(directory, roots, boundary, listing);
  return jvm::collect_root_files(directory, roots, "kt", kTestGroups.size(), &test_group, config, boundary);
}

std::optional<jvm::SourceFile> parse_source(std::string_view source, const stdfs::path& file,
                                            std::chrono::milliseconds time_limit) {
  std::optional<jvm::Declarations> declarations = parse_file(source, support::paths::to_text(file), time_limit);
  if (!declarations) return std::nullopt;
  return jvm::SourceFile{"", "", std::move(*declarations), count_code_lines(source, kCommentRules),
                         top_level_names(source), ""};
}

// `path` below a module's path ("" for a module at the root).
std::string under_module(std::string_view module_path, std::string_view path) {
  return module_path.empty() ? std::string(path) : std::string(module_path) + "/" + std::string(path);
}

std::uint64_t total_loc(const std::vector<BuildingBlock>& blocks) {
  std::uint64_t total = 0;
  for (const BuildingBlock& block : blocks) total += block.loc.value_or(0);
  return total;
}

void assemble(BuildingBlock& module, const stdfs::path&, jvm::ParsedSources sources,
              const jvm::ImportContext& context) {
  build_package_hierarchy(std::move(sources.main.files), context, module.children, module.path);
  for (std::size_t i = 0; i < sources.tests.size() && i < kTestGroups.size(); ++i) {
    if (sources.tests[i].listed == 0) continue;
    const std::string name(kTestGroups[i]);
    BuildingBlock directory = BuildingBlock::with_path(name, under_module(module.path, name),
                                                       BuildingBlockKind::Directory, Language::Kotlin);
    build_package_hierarchy(std::move(sources.tests[i].files), context.for_tests(), directory.children, module.path);
    directory.loc = total_loc(directory.children);
    module.children.push_back(std::move(directory));
  }
  module.loc = total_loc(module.children);
  jvm::append_module_references(module);
}

const jvm::ModuleRules& kotlin_rules() {
  static const jvm::ModuleRules rules{&is_module_directory, &collect_sources, &parse_source, &assemble,
                                      &gradle_parser::module_dependencies};
  return rules;
}

}  // namespace

ScanResult scan_workspace_modules(std::vector<BuildingBlock> modules, const stdfs::path& root,
                                  const ScanConfig& config) {
  return jvm::scan_modules(std::move(modules), root, config, kotlin_rules());
}

ScanResult scan_found_modules(std::vector<jvm::FoundModule> modules, const stdfs::path& root,
                              const ScanConfig& config) {
  return jvm::scan_modules(std::move(modules), root, config, kotlin_rules());
}

support::Result<std::vector<stdfs::path>> collect_kotlin_files(const stdfs::path& directory, const ScanConfig& config,
                                                               const RootBoundary& boundary,
                                                               std::span<const stdfs::path> left_out) {
  return jvm::collect_source_files(directory, "kt", config, boundary, left_out);
}

std::vector<syntax::Match> find_declarations(const syntax::Tree& tree) {
  // "(package_header (qualified_identifier) @name)" and
  // "(import (qualified_identifier) @name)", found by a walk: compiling
  // them as a query on this grammar costs more than reading many files.
  static const std::array<jvm::DeclarationShape, 2> shapes = [] {
    const TSSymbol name = syntax::named_symbol(syntax::Grammar::Kotlin, "qualified_identifier");
    return std::array<jvm::DeclarationShape, 2>{{
        {syntax::named_symbol(syntax::Grammar::Kotlin, "package_header"), name},
        {syntax::named_symbol(syntax::Grammar::Kotlin, "import"), name},
    }};
  }();
  return jvm::find_declarations(tree, {"package_header", "import"}, shapes);
}

jvm::Declarations extract_declarations(const syntax::Tree& tree) {
  return jvm::take_declarations(find_declarations(tree), tree);
}

std::optional<jvm::Declarations> parse_file(std::string_view source, std::string_view shown,
                                            std::chrono::milliseconds time_limit, bool parse_whole) {
  const std::optional<syntax::Tree> tree =
      jvm::parse_declaring_head(syntax::Grammar::Kotlin, source, shown, time_limit, parse_whole);
  if (!tree) return std::nullopt;
  jvm::Declarations declarations = extract_declarations(*tree);
  if (!syntax::finished_in_time(*tree, shown)) return std::nullopt;
  return declarations;
}

namespace {

bool continues_name(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// A reading of a Kotlin source's top level: the words outside comments,
// strings, character literals, braces and parentheses, each with the byte
// that follows it once spaces are passed over.
class TopLevelWords {
  static constexpr std::array<bool, 256> kStructural = [] {
    std::array<bool, 256> structural{};
    for (unsigned char c : std::string_view("{}()[]\"'/`")) structural[c] = true;
    return structural;
  }();

 public:
  explicit TopLevelWords(std::string_view source) : source_(source) {}

  // The next word at the top level, or none at the end. `after` is the
  // first byte after it that is no space (0 at the end), `before` the last
  // byte before it that is none.
  struct Word {
    std::string_view text;
    char before = 0;
    char after = 0;
  };
  std::optional<Word> next() {
    while (at_ < source_.size()) {
      // Inside brackets only what opens or closes something counts.
      if (depth_ > 0) {
        while (at_ < source_.size() && !kStructural[static_cast<unsigned char>(source_[at_])]) ++at_;
        if (at_ == source_.size()) break;
      }
      const char c = source_[at_];
      if (c == '/' && peek(1) == '/') {
        skip_line();
      } else if (c == '/' && peek(1) == '*') {
        skip_block_comment();
      } else if (c == '"') {
        skip_string();
      } else if (c == '\'') {
        skip_character();
      } else if (c == '{' || c == '(' || c == '[') {
        ++depth_;
        ++at_;
      } else if (c == '}' || c == ')' || c == ']') {
        if (depth_ > 0) --depth_;
        ++at_;
      } else if (c == '`') {
        const std::size_t end = source_.find('`', at_ + 1);
        const std::size_t start = at_ + 1;
        at_ = end == std::string_view::npos ? source_.size() : end + 1;
        if (depth_ == 0 && end != std::string_view::npos) return word(start, end);
      } else if (continues_name(c)) {
        const std::size_t start = at_;
        while (at_ < source_.size() && continues_name(source_[at_])) ++at_;
        if (depth_ == 0) return word(start, at_);
      } else {
        if (depth_ == 0 && c == '<') {
          skip_angles();
        } else {
          ++at_;
        }
      }
    }
    return std::nullopt;
  }

 private:
  char peek(std::size_t ahead) const { return at_ + ahead < source_.size() ? source_[at_ + ahead] : '\0'; }

  Word word(std::size_t start, std::size_t end) const {
    Word found{source_.substr(start, end - start), 0, 0};
    for (std::size_t i = start; i > 0; --i) {
      const char c = source_[i - 1];
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
        found.before = c;
        break;
      }
    }
    // Type arguments and a "?" pass for space: "List<T>.name", "String?.name".
    std::size_t i = end < source_.size() && source_[end] == '`' ? end + 1 : end;
    for (; i < source_.size(); ++i) {
      const char c = source_[i];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '?') continue;
      if (c == '<') {
        if (const std::optional<std::size_t> close = closing_angle(i)) {
          i = *close;
          continue;
        }
      }
      found.after = c;
      break;
    }
    return found;
  }

  // The ">" that closes the "<" at `open` on its line, none when none does
  // (a comparison). Type arguments are short: the search goes no further
  // than kMaxAngles bytes, so a line of many "<" costs no more than that
  // for each.
  std::optional<std::size_t> closing_angle(std::size_t open) const {
    constexpr std::size_t kMaxAngles = 1024;
    std::size_t depth = 0;
    const std::size_t end = std::min(source_.size(), open + kMaxAngles);
    for (std::size_t i = open; i < end; ++i) {
      const char c = source_[i];
      if (c == '<') {
        ++depth;
      } else if (c == '>' && --depth == 0) {
        return i;
      } else if (c == '\n' || c == '{' || c == '}' || c == ';' || c == '=') {
        break;
      }
    }
    return std::nullopt;
  }

  void skip_line() {
    const std::size_t end = source_.find('\n', at_);
    at_ = end == std::string_view::npos ? source_.size() : end + 1;
  }

  // Block comments nest.
  void skip_block_comment() {
    std::size_t open = 0;
    while (at_ < source_.size()) {
      if (source_[at_] == '/' && peek(1) == '*') {
        ++open;
        at_ += 2;
      } else if (source_[at_] == '*' && peek(1) == '/') {
        at_ += 2;
        if (--open == 0) return;
      } else {
        ++at_;
      }
    }
  }

  void skip_character() {
    ++at_;
    while (at_ < source_.size() && source_[at_] != '\'' && source_[at_] != '\n') at_ += source_[at_] == '\\' ? 2 : 1;
    ++at_;
  }

  // A string, raw or not, with its templates: "${" opens an expression that
  // ends at its matching "}", and may hold strings of its own. The strings
  // and templates still open are kept on a stack, not on the call stack.
  void skip_string() {
    // true: a string (raw when `raw`); false: a template's braces.
    struct Open {
      bool string;
      bool raw;
      std::size_t braces;
    };
    std::vector<Open> open;
    auto open_string = [&] {
      const bool raw = peek(1) == '"' && peek(2) == '"';
      at_ += raw ? 3 : 1;
      open.push_back({true, raw, 0});
    };
    open_string();
    while (!open.empty() && at_ < source_.size()) {
      Open& top = open.back();
      const char c = source_[at_];
      if (top.string) {
        if (!top.raw && c == '\\') {
          at_ += 2;
        } else if (!top.raw && c == '\n') {
          open.pop_back();  // an unclosed string ends at its line
          ++at_;
        } else if (c == '$' && peek(1) == '{') {
          open.push_back({false, false, 1});
          at_ += 2;
        } else if (c == '"' && (!top.raw || (peek(1) == '"' && peek(2) == '"'))) {
          at_ += top.raw ? 3 : 1;
          if (top.raw) {
            while (at_ < source_.size() && source_[at_] == '"') ++at_;
          }
          open.pop_back();
        } else {
          ++at_;
        }
      } else if (c == '"') {
        open_string();
      } else if (c == '/' && peek(1) == '/') {
        skip_line();
      } else if (c == '/' && peek(1) == '*') {
        skip_block_comment();
      } else if (c == '\'') {
        skip_character();
      } else {
        if (c == '{') ++top.braces;
        if (c == '}' && --top.braces == 0) open.pop_back();
        ++at_;
      }
    }
  }

  // Type parameters or arguments at the top level ("<T : Any>"), so that
  // "fun <T> T.name()" reads as a receiver and a name. A "<" that opens no
  // balanced pair on its line is a comparison.
  void skip_angles() {
    const std::optional<std::size_t> close = closing_angle(at_);
    at_ = close ? *close + 1 : at_ + 1;
  }

  std::string_view source_;
  std::size_t at_ = 0;
  std::size_t depth_ = 0;
};

bool is_keyword(std::string_view word) {
  return word == "class" || word == "interface" || word == "object" || word == "typealias" || word == "fun" ||
         word == "val" || word == "var";
}

}  // namespace

std::vector<std::string> top_level_names(std::string_view source) {
  std::vector<std::string> names;
  TopLevelWords words(source);
  std::optional<TopLevelWords::Word> word = words.next();
  while (word) {
    // A class literal (Type::class) and an object expression
    // ("object : Base {") declare nothing.
    const bool anonymous = word->text == "object" && (word->after == ':' || word->after == '{');
    if (!is_keyword(word->text) || word->before == ':' || anonymous) {
      word = words.next();
      continue;
    }
    const bool callable = word->text == "fun" || word->text == "val" || word->text == "var";
    std::optional<TopLevelWords::Word> name = words.next();
    // A callable's name is the last word of its receiver chain
    // ("fun <T> List<T>.second()", "val String.size: Int").
    while (callable && name && !is_keyword(name->text) && name->after == '.') name = words.next();
    if (name && is_keyword(name->text)) {
      word = name;  // "fun interface Name"
      continue;
    }
    if (name) names.emplace_back(name->text);
    word = words.next();
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

void build_package_hierarchy(std::vector<jvm::SourceFile> files, const jvm::ImportContext& context,
                             std::vector<BuildingBlock>& blocks, std::string_view module_path) {
  std::map<std::string, std::vector<jvm::SourceFile>, std::less<>> files_by_package;
  for (jvm::SourceFile& file : files) files_by_package[file.declarations.package].push_back(std::move(file));
  jvm::PackageChains chains(blocks, Language::Kotlin, [&](const BuildingBlock*, std::string_view dotted) {
    return under_module(module_path, text::replace_all(dotted, ".", "/"));
  });
  for (auto& [package, group] : files_by_package) {
    BuildingBlock& parent = chains.chain(package);
    for (jvm::SourceFile& file : group) {
      BuildingBlock block = BuildingBlock::with_path(file.name, under_module(module_path, file.path),
                                                     BuildingBlockKind::File, Language::Kotlin);
      block.loc = file.loc;
      block.dependencies =
          convert_imports_to_dependencies(file.declarations.imports, context, &file.declarations.sites, file.file);
      block.source_file = std::move(file.file);
      parent.children.push_back(std::move(block));
    }
  }
  jvm::sum_line_counts(blocks);
}

std::vector<core::DependencyReference> convert_imports_to_dependencies(const NameSet& imports,
                                                                       const jvm::ImportContext& context,
                                                                       const ImportSites* sites,
                                                                       std::string_view file) {
  jvm::ImportContext kotlin = context;
  kotlin.platform_prefixes = kPlatformPrefixes;
  return jvm::resolve_imports(imports, kotlin, sites, file);
}

}  // namespace quillbarrow::scanner::kotlin::module_scanner
