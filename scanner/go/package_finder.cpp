#include "scanner/go/package_finder.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <utility>

#include "scanner/block_names.h"
#include "scanner/contract.h"
#include "scanner/path_rewrite.h"
#include "scanner/workspace_reads.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/text.h"

namespace quillbarrow::scanner::go::package_finder {
namespace {

namespace stdfs = std::filesystem;
namespace paths = support::paths;
namespace text = support::text;
using core::BuildingBlock;
using support::Result;

// One token of a go.mod or go.work line, as the go command lexes it: a
// parenthesis, or a word or quoted string (unquoted).
struct Token {
  std::string text;
  bool parenthesis = false;
  bool valid = true;  // false for a quoted string the go command refuses
};

bool ends_word(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '(' || c == ')' || c == '[' ||
         c == ']' || c == '{' || c == '}' || c == ',';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The value of a Go interpreted string's body (the text between its
// quotes); none where an escape is not Go's.
std::optional<std::string> unquote_interpreted(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\') {
      out += body[i];
      continue;
    }
    if (++i == body.size()) return std::nullopt;
    const char c = body[i];
    static constexpr std::string_view kSimple = "abfnrtv\\\"";
    static constexpr std::string_view kValues = "\a\b\f\n\r\t\v\\\"";
    if (const std::size_t at = kSimple.find(c); at != std::string_view::npos) {
      out += kValues[at];
    } else if (c >= '0' && c <= '7') {
      if (i + 2 >= body.size()) return std::nullopt;
      int value = 0;
      for (std::size_t k = 0; k < 3; ++k) {
        const char d = body[i + k];
        if (d < '0' || d > '7') return std::nullopt;
        value = value * 8 + (d - '0');
      }
      if (value > 255) return std::nullopt;
      out += static_cast<char>(value);
      i += 2;
    } else if (c == 'x' || c == 'u' || c == 'U') {
      const std::size_t digits = c == 'x' ? 2 : c == 'u' ? 4 : 8;
      if (i + digits >= body.size()) return std::nullopt;
      std::uint32_t value = 0;
      for (std::size_t k = 1; k <= digits; ++k) {
        const int d = hex_value(body[i + k]);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(d);
      }
      if (c == 'x') {
        out += static_cast<char>(value);
      } else {
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
        append_utf8(out, value);
      }
      i += digits;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// The tokens of one line up to its "//" comment.
std::vector<Token> line_tokens(std::string_view line) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
      ++i;
    } else if (line.substr(i).starts_with("//")) {
      break;
    } else if (c == '(' || c == ')') {
      tokens.push_back(Token{std::string(1, c), true});
      ++i;
    } else if (c == '"' || c == '`') {
      // A quoted string, "//" inside it included; an interpreted one ends at
      // the first quote no backslash escapes.
      std::size_t end = i + 1;
      while (end < line.size() && line[end] != c) end += c == '"' && line[end] == '\\' ? 2 : 1;
      if (end >= line.size()) {
        tokens.push_back(Token{std::string(line.substr(i)), false, false});
        break;
      }
      const std::string_view body = line.substr(i + 1, end - i - 1);
      std::optional<std::string> value = c == '`' ? std::optional<std::string>(std::string(body)) : unquote_interpreted(body);
      tokens.push_back(value ? Token{std::move(*value)} : Token{std::string(body), false, false});
      i = end + 1;
    } else {
      std::size_t end = i;
      while (end < line.size() && !ends_word(line[end]) && !line.substr(end).starts_with("//")) ++end;
      if (end == i) ++end;  // a lone "[", "]", "{", "}" or ","
      tokens.push_back(Token{std::string(line.substr(i, end - i))});
      i = end;
    }
  }
  return tokens;
}

bool is_parenthesis(const Token& token, char which) { return token.parenthesis && token.text[0] == which; }

// Hands every statement of a go.mod or go.work text to `statement` as the
// go command reads them: a line "verb (" opens a block whose every line,
// up to a line starting with ")", is a statement of that verb; a block
// that closes on its own line ("verb ( )") holds none; any other line is
// one statement, parentheses in it kept as arguments. Empty and comment
// lines hold none.
template <typename Statement>
void for_each_statement(std::string_view text, Statement statement) {
  std::optional<std::string> block;
  for (std::string_view raw : text::lines(text)) {
    std::vector<Token> tokens = line_tokens(raw);
    if (tokens.empty()) continue;
    if (block) {
      if (is_parenthesis(tokens.front(), ')')) {
        block.reset();
      } else {
        statement(std::string_view(*block), std::span<const Token>(tokens));
      }
      continue;
    }
    const Token verb = tokens.front();
    if (verb.parenthesis) continue;
    if (tokens.size() == 2 && is_parenthesis(tokens[1], '(')) {
      block = verb.text;
      continue;
    }
    if (tokens.size() == 3 && is_parenthesis(tokens[1], '(') && is_parenthesis(tokens[2], ')')) continue;
    statement(std::string_view(verb.text), std::span<const Token>(tokens).subspan(1));
  }
}

// The first argument of a statement, when it is a valid word or string.
std::optional<std::string_view> first_argument(std::span<const Token> args) {
  if (args.empty() || args.front().parenthesis || !args.front().valid || args.front().text.empty()) {
    return std::nullopt;
  }
  return std::string_view(args.front().text);
}

// The directories a go.work text uses, in order, as written. A one-line
// "use (dir)" names its directory.
std::vector<std::string> parse_use_directives(std::string_view go_work) {
  std::vector<std::string> directories;
  for_each_statement(go_work, [&](std::string_view verb, std::span<const Token> args) {
    if (verb != "use") return;
    if (args.size() == 3 && is_parenthesis(args[0], '(') && is_parenthesis(args[2], ')')) args = args.subspan(1, 1);
    if (const std::optional<std::string_view> directory = first_argument(args)) {
      directories.push_back(normalize_dir(*directory));
    }
  });
  return directories;
}

// A module as its go.mod declares it: the block still named after the last
// segment of the module path and without references.
struct FoundModule {
  BuildingBlock block;
  GoMod go_mod;
};

Result<FoundModule> read_module(const stdfs::path& directory, const stdfs::path& root, const RootBoundary& boundary) {
  const stdfs::path go_mod = directory / "go.mod";
  Result<std::string> content = read_workspace_file(go_mod, boundary);
  if (!content) return support::fail("Failed to read {}: {}", paths::to_text(go_mod), content.error().message);
  GoMod parsed = parse_go_mod(*content);
  if (parsed.module_path.empty()) return support::fail("Could not extract module path from {}", paths::to_text(go_mod));
  BuildingBlock block = BuildingBlock::with_path(std::string(last_segment(parsed.module_path)),
                                                 relative_text(directory, root), core::BuildingBlockKind::Package,
                                                 core::Language::Go);
  return FoundModule{std::move(block), std::move(parsed)};
}

// Adds the module in `directory` to `found`, or says why it cannot.
void add_module(const stdfs::path& directory, const stdfs::path& root, const RootBoundary& boundary,
                std::vector<FoundModule>& found) {
  Result<FoundModule> module = read_module(directory, root, boundary);
  if (!module) {
    support::log::warn("Failed to read Go module at {}: {}", paths::to_text(directory), module.error().message);
    return;
  }
  found.push_back(std::move(*module));
}

// The directory a replacement names, relative to the module's directory.
std::string replacement_key(const stdfs::path& module_directory, std::string_view target) {
  const std::string slashed = text::replace_all(target, "\\", "/");
  const stdfs::path written(slashed);
  return components_key((written.is_absolute() ? written : module_directory / written).lexically_normal());
}

// GoModule::bindings of each module of `modules` (their directories and
// names set), as the go command binds them without a go.work: a
// replacement by a directory holding a workspace module binds to that
// module; any other replacement, and a requirement without one, binds
// outside.
void bind_requirements(std::vector<Found<GoModule>>& modules, const std::vector<GoMod>& go_mods) {
  std::map<std::string, const std::string*> by_directory;
  NameSet workspace_paths;
  for (const Found<GoModule>& module : modules) {
    by_directory.emplace(components_key(module.facts.directory.lexically_normal()), &module.block.name);
    workspace_paths.insert(module.facts.module_path);
  }
  for (std::size_t i = 0; i < modules.size(); ++i) {
    GoModule& facts = modules[i].facts;
    for (const GoReplacement& replacement : go_mods[i].replacements) {
      if (!workspace_paths.contains(replacement.module_path)) continue;
      std::optional<std::string> bound;
      if (is_directory_path(replacement.target)) {
        const auto found = by_directory.find(replacement_key(facts.directory, replacement.target));
        if (found != by_directory.end()) bound = *found->second;
      }
      // The last replacement of a path counts, as for the go command.
      facts.bindings.insert_or_assign(replacement.module_path, std::move(bound));
    }
    for (const std::string& required : go_mods[i].requirements) {
      if (workspace_paths.contains(required) && required != facts.module_path) facts.bindings.try_emplace(required);
    }
  }
}

// The module blocks of `found`, named for the workspace, each with its
// requirements as references, its directory below `root`, its module path
// and, without a go.work (`go_work` false), its bindings.
std::vector<Found<GoModule>> named_modules(std::vector<FoundModule> found, const stdfs::path& root, bool go_work) {
  std::vector<BuildingBlock*> blocks;
  blocks.reserve(found.size());
  for (FoundModule& module : found) blocks.push_back(&module.block);
  name_alike_by_path(blocks);
  // Module path to the first module's name; both are copied, as the blocks
  // and module paths are moved out below.
  std::map<std::string, std::string, std::less<>> workspace_names;
  for (const FoundModule& module : found) workspace_names.emplace(module.go_mod.module_path, module.block.name);

  std::vector<Found<GoModule>> modules;
  std::vector<GoMod> go_mods;
  modules.reserve(found.size());
  go_mods.reserve(found.size());
  for (FoundModule& module : found) {
    stdfs::path directory = module.block.path.empty() ? root : root / module.block.path;
    modules.push_back(Found<GoModule>{std::move(module.block),
                                      GoModule{std::move(directory), std::move(module.go_mod.module_path),
                                               std::move(module.go_mod.ignores), {}}});
    go_mods.push_back(std::move(module.go_mod));
  }
  if (!go_work) bind_requirements(modules, go_mods);

  for (std::size_t i = 0; i < modules.size(); ++i) {
    BuildingBlock& block = modules[i].block;
    const GoModule& facts = modules[i].facts;
    NameSet taken;
    std::vector<std::string> names;
    for (const std::string& required : go_mods[i].requirements) {
      // A module from outside the workspace keeps its whole path as its
      // name, so that it never passes for a workspace module of its last
      // segment.
      const std::string* name = &required;
      if (const auto bound = facts.bindings.find(required); bound != facts.bindings.end()) {
        if (bound->second) name = &*bound->second;
      } else if (const auto own = workspace_names.find(required); own != workspace_names.end()) {
        name = &own->second;
      }
      if (taken.emplace(*name).second) names.push_back(*name);
    }
    block.dependencies.reserve(names.size());
    for (std::string& name : names) block.dependencies.push_back(core::DependencyReference::external(name, name));
  }
  return modules;
}

// The directories below the root holding a "go.mod", in path order.
std::vector<support::WalkEntry> nested_module_directories(const stdfs::path& root, const ScanConfig& config) {
  support::WalkOptions options;
  // Not entered by the go tool either: vendored copies and test inputs,
  // which hold go.mod files of modules that are not the workspace's. A
  // folder of another name (build, dist, tmp) may hold a module like any
  // other; only those excluded everywhere are not searched.
  options.prune = [](const support::WalkEntry& entry) {
    if (!entry.is_directory()) return false;
    const std::string_view name = listed_name(entry.path);
    return name == "testdata" || name == "vendor" || contract::should_exclude_anywhere(name);
  };
  options.on_unlistable = unlistable_reporter(config);
  options.listing = config.listing.get();
  std::vector<support::WalkEntry> directories;
  for (support::Walker walker(root, std::move(options)); auto next = walker.next();) {
    if (!next->ok()) continue;
    const support::WalkEntry& entry = next->value();
    if (entry.depth < 2 || listed_name(entry.path) != "go.mod") continue;
    support::WalkEntry directory = entry;
    directory.path = entry.path.parent_path();
    directory.type = support::EntryType::Directory;
    directory.is_link = false;
    --directory.depth;
    directories.push_back(std::move(directory));
  }
  // The walk gives a directory's own entries after those of its
  // subdirectories that sort before "go.mod".
  support::sort_entries_by_path(directories);
  return directories;
}

std::vector<FoundModule> found_below(const stdfs::path& root, const RootBoundary& boundary,
                                     const ScanConfig& config) {
  std::vector<FoundModule> found;
  for (const support::WalkEntry& directory : nested_module_directories(root, config)) {
    if (skip_manifest_outside(directory.path / "go.mod", boundary)) continue;
    add_module(directory.path, root, boundary, found);
  }
  return found;
}

// The modules of the directories a go.work file uses (read_go_work_workspace).
Result<std::vector<Found<GoModule>>> find_go_work_modules(const stdfs::path& root, const stdfs::path& go_work) {
  const RootBoundary boundary(root);
  Result<std::string> content = read_workspace_file(go_work, boundary);
  if (!content) return content.take_error();
  const std::vector<std::string> directories = parse_use_directives(*content);
  if (directories.empty()) {
    support::log::warn("go.work file at {} has no `use` directives", paths::to_text(go_work));
    return std::vector<Found<GoModule>>{};
  }

  std::vector<FoundModule> found;
  std::set<std::string> seen;
  for (const std::string& written : directories) {
    // An absolute path inside the root is the same module as its relative form.
    const std::string directory_text = relative_member(root, written);
    const stdfs::path directory = directory_text.empty() ? root : root / directory_text;
    if (!seen.insert(components_key(directory)).second) continue;
    if (!support::fs::exists(directory)) {
      support::log::warn("go.work references directory that does not exist: {}", paths::to_text(directory));
      continue;
    }
    if (boundary.outside(directory)) {
      support::log::warn("Skipping {} outside the workspace root", paths::to_text(directory));
      continue;
    }
    if (skip_manifest_outside(directory / "go.mod", boundary)) continue;
    add_module(directory, root, boundary, found);
  }
  return named_modules(std::move(found), root, true);
}

}  // namespace

Result<std::vector<Found<GoModule>>> find_go_workspace(const stdfs::path& root, const ScanConfig& config) {
  const stdfs::path go_work = root / "go.work";
  if (config.listing->exists(go_work)) return find_go_work_modules(root, go_work);
  const RootBoundary boundary(root);
  std::vector<FoundModule> found;
  if (!config.listing->exists(root / "go.mod")) {
    found = found_below(root, boundary, config);
    if (found.empty()) {
      return support::fail("No Go workspace (go.work) or module (go.mod) found in: {}", paths::to_text(root));
    }
    return named_modules(std::move(found), root, false);
  }
  Result<FoundModule> module = read_module(root, root, boundary);
  if (!module) return module.take_error();
  found.push_back(std::move(*module));
  for (FoundModule& below : found_below(root, boundary, config)) found.push_back(std::move(below));
  return named_modules(std::move(found), root, false);
}

Result<std::vector<BuildingBlock>> read_go_workspace(const stdfs::path& root, const ScanConfig& config) {
  Result<std::vector<Found<GoModule>>> found = find_go_workspace(root, config);
  if (!found) return found.take_error();
  return blocks_of(std::move(found).value());
}

Result<std::vector<BuildingBlock>> read_go_work_workspace(const stdfs::path& root, const stdfs::path& go_work) {
  Result<std::vector<Found<GoModule>>> found = find_go_work_modules(root, go_work);
  if (!found) return found.take_error();
  return blocks_of(std::move(found).value());
}

std::vector<BuildingBlock> discover_go_modules_in_subdirs(const stdfs::path& root, const ScanConfig& config) {
  return blocks_of(named_modules(found_below(root, RootBoundary(root), config), root, false));
}

Result<BuildingBlock> read_go_module_from_path(const stdfs::path& directory, const stdfs::path& root) {
  Result<FoundModule> module = read_module(directory, root, RootBoundary(root));
  if (!module) return module.take_error();
  std::vector<FoundModule> one;
  one.push_back(std::move(*module));
  return std::move(named_modules(std::move(one), root, false).front().block);
}

GoMod parse_go_mod(std::string_view go_mod) {
  GoMod parsed;
  NameSet taken;
  for_each_statement(go_mod, [&](std::string_view verb, std::span<const Token> args) {
    const std::optional<std::string_view> first = first_argument(args);
    if (!first) return;
    if (verb == "module") {
      parsed.module_path = std::string(*first);
    } else if (verb == "require") {
      // A module path and its version; the go command refuses anything else.
      if (args.size() < 2 || args[1].parenthesis || !args[1].text.starts_with('v')) return;
      if (taken.emplace(*first).second) parsed.requirements.emplace_back(*first);
    } else if (verb == "replace") {
      // old [version] => new [version]
      const auto arrow = std::find_if(args.begin(), args.end(), [](const Token& token) {
        return !token.parenthesis && token.text == "=>";
      });
      if (arrow == args.end() || arrow - args.begin() > 2 || args.end() - arrow < 2 || arrow[1].parenthesis ||
          !arrow[1].valid || arrow[1].text.empty()) {
        return;
      }
      parsed.replacements.push_back(GoReplacement{std::string(*first), arrow[1].text});
    } else if (verb == "ignore") {
      parsed.ignores.emplace_back(*first);
    }
  });
  return parsed;
}

bool is_directory_path(std::string_view target) {
  // Every system's form: a go.mod moves between them.
  return target == "." || target == ".." || target.starts_with("./") || target.starts_with(".\\") ||
         target.starts_with("../") || target.starts_with("..\\") || target.starts_with('/') ||
         target.starts_with('\\') ||
         (target.size() >= 2 && ((target[0] >= 'A' && target[0] <= 'Z') || (target[0] >= 'a' && target[0] <= 'z')) &&
          target[1] == ':');
}

std::string normalize_dir(std::string_view dir) {
  if (dir == ".") return std::string();
  if (dir.starts_with("./")) dir.remove_prefix(2);
  return std::string(dir);
}

std::string_view strip_comment(std::string_view line) { return line.substr(0, line.find("//")); }

std::string_view last_segment(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace quillbarrow::scanner::go::package_finder
