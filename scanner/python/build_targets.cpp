#include "scanner/python/build_targets.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "scanner/contract.h"
#include "scanner/python/package_finder.h"
#include "scanner/workspace_reads.h"
#include "support/regex.h"
#include "support/text.h"

namespace quillbarrow::scanner::python::build_targets {

namespace stdfs = std::filesystem;
namespace text = support::text;

namespace {

enum class Backend { Unknown, Setuptools, Hatchling, Flit, Pdm, Poetry, Maturin, Uv };

using Shipped = std::vector<ShippedModule>;

const toml::node* at(const toml::table* table, std::initializer_list<std::string_view> keys) {
  const toml::node* node = nullptr;
  for (std::string_view key : keys) {
    if (table == nullptr) return nullptr;
    node = table->get(key);
    table = node ? node->as_table() : nullptr;
  }
  return node;
}

const toml::table* table_at(const toml::table* table, std::initializer_list<std::string_view> keys) {
  const toml::node* node = at(table, keys);
  return node ? node->as_table() : nullptr;
}

std::optional<std::string> string_at(const toml::table* table, std::initializer_list<std::string_view> keys) {
  const toml::node* node = at(table, keys);
  if (const toml::value<std::string>* value = node ? node->as_string() : nullptr) return value->get();
  return std::nullopt;
}

// The strings of an array (or a lone string).
std::vector<std::string> strings_at(const toml::table* table, std::initializer_list<std::string_view> keys) {
  std::vector<std::string> out;
  const toml::node* node = at(table, keys);
  if (const toml::array* array = node ? node->as_array() : nullptr) {
    for (const toml::node& element : *array) {
      if (const toml::value<std::string>* value = element.as_string()) out.push_back(value->get());
    }
  } else if (const toml::value<std::string>* value = node ? node->as_string() : nullptr) {
    out.push_back(value->get());
  }
  return out;
}

Backend backend_of(const toml::table* pyproject, bool has_setup_py, bool has_setup_cfg) {
  const std::optional<std::string> backend = string_at(pyproject, {"build-system", "build-backend"});
  if (!backend) {
    // Without a backend named, pip builds a pyproject.toml project with
    // setuptools' legacy backend when it has a [project] table, a setup.py
    // or a setup.cfg (a pyproject.toml of tool settings alone is no
    // project), and a setup.py on its own with setuptools; a setup.cfg on
    // its own it does not build.
    const bool project = has_setup_py || (pyproject != nullptr && (has_setup_cfg || table_at(pyproject, {"project"}) ||
                                                                   table_at(pyproject, {"build-system"})));
    return project ? Backend::Setuptools : Backend::Unknown;
  }
  const std::string_view name = *backend;
  static constexpr std::array<std::pair<std::string_view, Backend>, 9> kBackends = {{
      {"setuptools", Backend::Setuptools},
      {"hatchling", Backend::Hatchling},
      {"flit_core", Backend::Flit},
      {"flit.", Backend::Flit},
      {"pdm.", Backend::Pdm},
      {"poetry.", Backend::Poetry},
      {"poetry_dynamic_versioning", Backend::Poetry},
      {"maturin", Backend::Maturin},
      {"uv_build", Backend::Uv},
  }};
  for (const auto& [prefix, kind] : kBackends) {
    if (name.starts_with(prefix)) return kind;
  }
  return Backend::Unknown;
}

// Walks down from a directory along "/"-separated names; "" and "." stay.
stdfs::path below(const stdfs::path& dir, std::string_view relative) {
  stdfs::path out = dir;
  for (std::string_view piece : text::split(relative, "/")) {
    if (!piece.empty() && piece != ".") out /= std::string(piece);
  }
  return out;
}

std::string joined(std::string_view base, std::string_view name) {
  std::string out;
  for (std::string_view piece : text::split(base, "/")) {
    if (piece.empty() || piece == ".") continue;
    out += piece;
    out += '/';
  }
  out += name;
  return out;
}

std::string last_component(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool is_identifier(std::string_view name) {
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           static_cast<unsigned char>(c) >= 0x80;
  });
}

struct Context {
  const stdfs::path& dir;
  const support::TreeListing& listing;

  // Whether a path leads outside the workspace (the project's directory
  // when the listing covers none).
  bool outside(const stdfs::path& path) const {
    return RootBoundary(listing.root().empty() ? dir : listing.root()).outside(path);
  }

  bool package_at(std::string_view relative) const {
    return listing.is_file(below(dir, relative) / "__init__.py");
  }
  bool module_at(std::string_view relative) const { return listing.is_file(below(dir, relative)); }
  bool python_below(std::string_view relative) const {
    const stdfs::path path = below(dir, relative);
    return listing.is_directory(path) && package_finder::dir_contains_python(path, listing);
  }
  // The entries of a directory below the project's, each (name, is a
  // directory), in byte order.
  std::vector<std::pair<std::string, bool>> entries(std::string_view relative) const {
    std::vector<std::pair<std::string, bool>> out;
    const support::DirectoryListing listed = listing.list(below(dir, relative));
    if (!listed->opened) return out;
    for (const support::ListedEntry& entry : listed->entries) out.emplace_back(entry.name, entry.is_directory());
    return out;
  }
};

// Python source without its comments (a "#" outside a string to the end of
// its line).
std::string without_comments(std::string_view source) {
  std::string code;
  char quote = 0;
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (quote == 0 && c == '#') {
      while (i + 1 < source.size() && source[i + 1] != '\n') ++i;
      continue;
    }
    if (quote == 0 && (c == '\'' || c == '"')) {
      quote = c;
    } else if (quote != 0 && c == quote) {
      quote = 0;
    }
    code += c;
  }
  return code;
}

// The literal strings of a Python list or tuple display, or of one string.
std::vector<std::string> literal_strings(std::string_view display) {
  static const support::Regex kString = *support::Regex::compile(R"re('([^'\\\n]*)'|"([^"\\\n]*)")re");
  std::vector<std::string> out;
  const std::string code = without_comments(display);
  for (const support::Captures& match : kString.find_all(code)) {
    out.emplace_back(match.group(1) ? *match.group(1) : *match.group(2));
  }
  return out;
}

// Whether a Python expression is a literal string or a display of them
// (list, tuple, set): what the scan reads without running the file.
bool is_literal_display(std::string_view expression) {
  static const support::Regex kLiteral = *support::Regex::compile(
      R"re(^(?:'[^'\\\n]*'|"[^"\\\n]*"|[\[\(\{]\s*(?:(?:'[^'\\\n]*'|"[^"\\\n]*")\s*,\s*)*(?:'[^'\\\n]*'|"[^"\\\n]*")?\s*,?\s*[\]\)\}])$)re");
  const std::string code = without_comments(expression);
  return kLiteral.find(text::trim(code)).has_value();
}

// The text of the balanced brackets opening at `open`, without them.
std::optional<std::string_view> bracketed(std::string_view source, std::size_t open) {
  int depth = 0;
  char quote = 0;
  for (std::size_t i = open; i < source.size(); ++i) {
    const char c = source[i];
    if (quote != 0) {
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    if (c == '#') {
      // A comment runs to the end of its line, quotes and brackets in it
      // included.
      while (i + 1 < source.size() && source[i + 1] != '\n') ++i;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (--depth == 0) return source.substr(open + 1, i - open - 1);
    }
  }
  return std::nullopt;
}

// The arguments of a call, split at its top-level commas, each trimmed;
// none when a bracket or a string is not closed.
std::optional<std::vector<std::string_view>> top_level_arguments(std::string_view arguments) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < arguments.size();) {
    const char c = arguments[i];
    if (c == '(' || c == '[' || c == '{') {
      const std::optional<std::string_view> inner = bracketed(arguments, i);
      if (!inner) return std::nullopt;
      i += inner->size() + 2;
    } else if (c == '\'' || c == '"') {
      const std::size_t close = arguments.find(c, i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      i = close + 1;
    } else if (c == '#') {
      const std::size_t end = arguments.find('\n', i);
      i = end == std::string_view::npos ? arguments.size() : end;
    } else {
      if (c == ',') {
        out.push_back(text::trim(arguments.substr(start, i - start)));
        start = i + 1;
      }
      ++i;
    }
  }
  if (const std::string_view last = text::trim(arguments.substr(std::min(start, arguments.size()))); !last.empty()) {
    out.push_back(last);
  }
  return out;
}

// A top-level argument's keyword and value; an empty keyword for a
// positional one.
std::pair<std::string_view, std::string_view> keyword_and_value(std::string_view argument) {
  std::size_t i = 0;
  while (i < argument.size() && (argument[i] == '_' || std::isalnum(static_cast<unsigned char>(argument[i])))) ++i;
  std::size_t j = i;
  while (j < argument.size() && std::isspace(static_cast<unsigned char>(argument[j]))) ++j;
  if (i == 0 || j >= argument.size() || argument[j] != '=' || (j + 1 < argument.size() && argument[j + 1] == '=')) {
    return {std::string_view(), argument};
  }
  return {argument.substr(0, i), text::trim(argument.substr(j + 1))};
}

// The value of keyword `name` among a call's top-level arguments.
std::optional<std::string_view> keyword_argument(std::string_view arguments, std::string_view name) {
  const auto pieces = top_level_arguments(arguments);
  if (!pieces) return std::nullopt;
  for (std::string_view piece : *pieces) {
    const auto [keyword, value] = keyword_and_value(piece);
    if (keyword == name) return value;
  }
  return std::nullopt;
}

// The value of the first keyword argument `name` anywhere in `source`, up to
// the comma, bracket or line end that ends it.
std::optional<std::string_view> keyword_elsewhere(std::string_view source, std::string_view name) {
  const support::Regex pattern = *support::Regex::compile(fmt::format(R"((?<![\w.]){}\s*=(?!=)[ \t]*)", name));
  const std::optional<support::Captures> found = pattern.find(source);
  if (!found) return std::nullopt;
  std::size_t i = found->end();
  while (i < source.size() && source[i] != ',' && source[i] != '\n' && source[i] != ')' && source[i] != ']' &&
         source[i] != '}') {
    if (source[i] == '(' || source[i] == '[' || source[i] == '{') {
      const std::optional<std::string_view> inner = bracketed(source, i);
      if (!inner) return std::nullopt;
      i += inner->size() + 2;
    } else if (source[i] == '\'' || source[i] == '"') {
      const std::size_t close = source.find(source[i], i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      i = close + 1;
    } else {
      ++i;
    }
  }
  return text::trim(source.substr(found->end(), i - found->end()));
}

// The arguments of the setup() call of a setup.py, without the brackets.
std::optional<std::string_view> setup_arguments(std::string_view source) {
  static const support::Regex kSetup = *support::Regex::compile(R"((?m)^\s*(?:setuptools\.)?setup\s*\()");
  const std::optional<support::Captures> call = kSetup.find(source);
  if (!call) return std::nullopt;
  return bracketed(source, call->end() - 1);
}

// What setuptools' package finders are told: where to look, which dotted
// names to take and to leave, and whether a folder without __init__.py is
// a package (find_namespace_packages, and the pyproject.toml default).
struct FindSettings {
  std::vector<std::string> where{"."};
  std::vector<std::string> include{"*"};
  std::vector<std::string> exclude;
  bool namespaces = true;
};

// The package settings of setuptools, from pyproject.toml's
// [tool.setuptools], setup.py's literal setup() arguments and setup.cfg's
// [options]: each value from the first of them that gives it, as setuptools
// lets pyproject.toml override setup() and setup() override setup.cfg.
struct SetuptoolsSettings {
  std::optional<std::vector<std::string>> packages;
  std::optional<FindSettings> find;
  std::optional<std::vector<std::string>> py_modules;
  std::optional<std::map<std::string, std::string, std::less<>>> package_dir;
  // A package setting the scan cannot read (computed by code).
  bool unreadable = false;
  // Whether setup() is given extension modules, which turn setuptools'
  // automatic discovery off unless pyproject.toml configures the project.
  bool ext_modules = false;
};

// The sections of an INI file (setup.cfg) as configparser reads them: keys
// lowercased, values with their continuation lines, "#" and ";" lines
// left out.
using IniSections = std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>;

IniSections read_ini(std::string_view source) {
  IniSections sections;
  std::map<std::string, std::string, std::less<>>* section = nullptr;
  std::string* value = nullptr;
  for (std::string_view line : text::lines(source)) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.starts_with('#') || trimmed.starts_with(';')) continue;
    if (trimmed.empty()) {
      if (value != nullptr) *value += '\n';
      continue;
    }
    const bool indented = line.front() == ' ' || line.front() == '\t';
    if (indented && value != nullptr) {
      *value += '\n';
      *value += trimmed;
      continue;
    }
    value = nullptr;
    if (trimmed.starts_with('[') && trimmed.ends_with(']')) {
      section = &sections[std::string(text::trim(trimmed.substr(1, trimmed.size() - 2)))];
      continue;
    }
    const std::size_t separator = trimmed.find_first_of("=:");
    if (section == nullptr || separator == std::string_view::npos) continue;
    std::string key(text::trim(trimmed.substr(0, separator)));
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    std::replace(key.begin(), key.end(), '-', '_');
    value = &((*section)[key] = std::string(text::trim(trimmed.substr(separator + 1))));
  }
  return sections;
}

// setuptools' list option: one item per line when the value spans lines,
// else split at commas; items trimmed, empty ones left out.
std::vector<std::string> ini_list(std::string_view value) {
  std::vector<std::string> out;
  const std::string_view separator = value.find('\n') != std::string_view::npos ? "\n" : ",";
  for (std::string_view item : text::split(value, separator)) {
    item = text::trim(item);
    if (!item.empty()) out.emplace_back(item);
  }
  return out;
}

const std::string* ini_value(const IniSections& sections, std::string_view section, std::string_view key) {
  const auto found = sections.find(section);
  if (found == sections.end()) return nullptr;
  const auto value = found->second.find(key);
  return value == found->second.end() ? nullptr : &value->second;
}

void read_setup_cfg(std::string_view source, SetuptoolsSettings& settings) {
  const IniSections sections = read_ini(source);
  if (const std::string* dirs = ini_value(sections, "options", "package_dir"); dirs && !settings.package_dir) {
    std::map<std::string, std::string, std::less<>> package_dir;
    for (const std::string& line : ini_list(*dirs)) {
      const std::size_t equals = line.find('=');
      if (equals == std::string::npos) continue;
      package_dir[std::string(text::trim(std::string_view(line).substr(0, equals)))] =
          std::string(text::trim(std::string_view(line).substr(equals + 1)));
    }
    settings.package_dir = std::move(package_dir);
  }
  if (const std::string* modules = ini_value(sections, "options", "py_modules"); modules && !settings.py_modules) {
    settings.py_modules = ini_list(*modules);
  }
  const std::string* packages = ini_value(sections, "options", "packages");
  if (packages == nullptr || settings.packages || settings.find) return;
  const std::string_view directive = text::trim(*packages);
  if (directive != "find:" && directive != "find_namespace:") {
    settings.packages = ini_list(*packages);
    return;
  }
  FindSettings find;
  find.namespaces = directive == "find_namespace:";
  if (const std::string* where = ini_value(sections, "options.packages.find", "where")) {
    if (std::vector<std::string> listed = ini_list(*where); !listed.empty()) find.where = {listed.front()};
  }
  if (const std::string* include = ini_value(sections, "options.packages.find", "include")) {
    if (std::vector<std::string> listed = ini_list(*include); !listed.empty()) find.include = std::move(listed);
  }
  if (const std::string* exclude = ini_value(sections, "options.packages.find", "exclude")) {
    find.exclude = ini_list(*exclude);
  }
  settings.find = std::move(find);
}

// The package arguments of setup.py's setup() call: packages=[...] or
// find_packages(...) / find_namespace_packages(...) with literal
// arguments, py_modules=[...] and package_dir={...}. An argument computed
// by code marks the settings unreadable.
void read_setup_py(std::string_view source, SetuptoolsSettings& settings) {
  const std::optional<std::string_view> arguments = setup_arguments(source);
  if (!arguments) return;
  if (const auto dirs = keyword_argument(*arguments, "package_dir")) {
    if (!dirs->starts_with('{')) {
      settings.unreadable = true;
    } else if (const std::optional<std::string_view> inner = bracketed(*dirs, 0)) {
      std::map<std::string, std::string, std::less<>> package_dir;
      const std::vector<std::string> strings = literal_strings(*inner);
      for (std::size_t i = 0; i + 1 < strings.size(); i += 2) package_dir[strings[i]] = strings[i + 1];
      settings.package_dir = std::move(package_dir);
    }
  }
  if (const auto modules = keyword_argument(*arguments, "py_modules")) {
    if (!is_literal_display(*modules)) {
      settings.unreadable = true;
    } else {
      settings.py_modules = literal_strings(*modules);
    }
  }
  settings.ext_modules = keyword_argument(*arguments, "ext_modules").has_value();
  std::optional<std::string_view> packages = keyword_argument(*arguments, "packages");
  // Arguments handed over as keywords of a dict built elsewhere
  // (setup(**options), options = dict(packages=...)).
  if (!packages) packages = keyword_elsewhere(source, "packages");
  if (!packages) {
    if (arguments->find("**") != std::string_view::npos) settings.unreadable = true;
    return;
  }
  if (is_literal_display(*packages)) {
    settings.packages = literal_strings(*packages);
    return;
  }
  static const support::Regex kFind =
      *support::Regex::compile(R"(^(?:setuptools\.)?find_(namespace_)?packages\s*\()");
  const std::optional<support::Captures> call = kFind.find(*packages);
  const std::optional<std::string_view> find_arguments =
      call ? bracketed(*packages, call->end() - 1) : std::optional<std::string_view>();
  // Anything after the call (find_packages() + [...]) is code as well.
  if (!find_arguments || call->end() + find_arguments->size() + 1 != packages->size()) {
    settings.unreadable = true;
    return;
  }
  FindSettings find;
  find.namespaces = call->group(1).has_value();
  // find_packages(where=".", exclude=(), include=("*",)), by position or
  // by keyword.
  const auto pieces = top_level_arguments(*find_arguments);
  if (!pieces) {
    settings.unreadable = true;
    return;
  }
  std::optional<std::string_view> where;
  std::optional<std::string_view> exclude;
  std::optional<std::string_view> include;
  std::size_t position = 0;
  for (std::string_view piece : *pieces) {
    const auto [keyword, value] = keyword_and_value(piece);
    const std::string_view name = !keyword.empty() ? keyword
                                  : position == 0  ? std::string_view("where")
                                  : position == 1  ? std::string_view("exclude")
                                                   : std::string_view("include");
    if (keyword.empty()) ++position;
    if (name == "where") {
      where = value;
    } else if (name == "exclude") {
      exclude = value;
    } else if (name == "include") {
      include = value;
    }
  }
  auto literal = [&](std::optional<std::string_view> value, std::vector<std::string>& into) {
    if (!value) return true;
    if (!is_literal_display(*value)) return false;
    into = literal_strings(*value);
    return true;
  };
  std::vector<std::string> where_list;
  std::vector<std::string> include_list;
  if (!literal(where, where_list) || !literal(exclude, find.exclude) || !literal(include, include_list)) {
    settings.unreadable = true;
    return;
  }
  if (include) find.include = std::move(include_list);
  if (!where_list.empty()) find.where = {where_list.front()};
  settings.find = std::move(find);
}

// Whether a path the build settings write leaves the project's directory.
bool leaves_project(std::string_view path) {
  const std::vector<std::string_view> pieces = text::split(path, "/");
  return path.starts_with('/') || std::find(pieces.begin(), pieces.end(), "..") != pieces.end();
}

bool matches_any(const std::vector<std::string>& patterns, std::string_view name) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return fnmatch_case(name, pattern); });
}

bool contains(const std::vector<std::string>& patterns, std::string_view pattern) {
  return std::find(patterns.begin(), patterns.end(), pattern) != patterns.end();
}

// How a package finder of setuptools tells a folder for a package:
// PackageFinder by its __init__.py, PEP420PackageFinder takes every folder,
// FlatLayoutPackageFinder every folder whose names are identifiers (the
// first may end in "-stubs").
enum class Finder { Classic, Namespace, FlatLayout };

// What setuptools' package finder gives for one `where`: the dotted names
// of the folders below it, walked as setuptools walks them (a folder whose
// name holds a dot, or that is no package, is not entered; an excluded one
// is, unless its whole tree is excluded by name), those the include
// patterns take and the exclude patterns (with "ez_setup" and
// "*__pycache__" always) leave, in byte order. Links are followed while
// they stay inside the workspace, never into a folder the walk is already
// inside; the walk ends below the depth where the module walk stops.
std::vector<std::string> find_packages_below(const Context& context, std::string_view where, Finder finder,
                                             const std::vector<std::string>& include,
                                             std::vector<std::string> exclude) {
  exclude.insert(exclude.end(), {"ez_setup", "*__pycache__"});
  std::vector<std::string> out;
  // Nothing outside the project is read.
  if (leaves_project(where)) return out;
  const stdfs::path base = below(context.dir, where);
  // The folders met: below `where`, dotted name, identity, the folder above.
  struct Folder {
    std::string relative;
    std::string dotted;
    std::pair<dev_t, ino_t> identity;
    std::size_t above;
    std::size_t depth;
  };
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<Folder> folders{{"", "", {0, 0}, kNone, 0}};
  std::vector<std::size_t> pending{0};
  while (!pending.empty()) {
    const std::size_t index = pending.back();
    pending.pop_back();
    const support::DirectoryListing listed = context.listing.list(below(base, folders[index].relative));
    if (!listed->opened) continue;
    folders[index].identity = {listed->device, listed->inode};
    bool looped = false;
    for (std::size_t up = folders[index].above; up != kNone && listed->inode != 0; up = folders[up].above) {
      looped = looped || folders[up].identity == folders[index].identity;
    }
    // Deeper than the module walk goes, which says where it stops.
    if (looped || folders[index].depth > 2 * kMaxSourceTreeDepth) continue;
    for (const support::ListedEntry& entry : listed->entries) {
      if (!entry.is_directory() || entry.name.find('.') != std::string::npos) continue;
      const std::string relative =
          folders[index].relative.empty() ? entry.name : folders[index].relative + "/" + entry.name;
      if (entry.is_link && context.outside(below(base, relative))) continue;
      const std::string package = folders[index].dotted.empty() ? entry.name : folders[index].dotted + "." + entry.name;
      if (finder == Finder::Classic && !context.listing.is_file(below(base, relative) / "__init__.py")) continue;
      if (finder == Finder::FlatLayout && !is_identifier(entry.name)) continue;
      if (matches_any(include, package) && !matches_any(exclude, package)) out.push_back(package);
      if (contains(exclude, package + "*") || contains(exclude, package + ".*")) continue;
      folders.push_back(Folder{relative, package, {0, 0}, index, folders[index].depth + 1});
      pending.push_back(folders.size() - 1);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// setuptools' ModuleFinder: the modules directly in a folder whose names
// are identifiers, less the excluded ones.
std::vector<std::string> find_modules_in(const Context& context, std::string_view where,
                                         const std::vector<std::string>& exclude) {
  std::vector<std::string> out;
  const support::DirectoryListing listed = context.listing.list(below(context.dir, where));
  if (!listed->opened) return out;
  for (const support::ListedEntry& entry : listed->entries) {
    if (!entry.is_file() || !entry.name.ends_with(".py")) continue;
    std::string module = entry.name.substr(0, entry.name.size() - 3);
    if (is_identifier(module) && !matches_any(exclude, module)) out.push_back(std::move(module));
  }
  return out;
}

// The names setuptools' flat layout never takes for the project's own.
const std::vector<std::string>& flat_excluded_packages() {
  static const std::vector<std::string> patterns = [] {
    static constexpr std::array<std::string_view, 35> kNames = {
        "ci", "bin", "debian", "doc", "docs", "documentation", "manpages", "news", "newsfragments", "changelog",
        "test", "tests", "unit_test", "unit_tests", "example", "examples", "scripts", "tools", "util", "utils",
        "python", "build", "dist", "venv", "env", "requirements", "tasks", "fabfile", "site_scons", "benchmark",
        "benchmarks", "exercise", "exercises", "htmlcov", "[._]*"};
    std::vector<std::string> out;
    for (std::string_view name : kNames) {
      out.emplace_back(name);
      out.push_back(std::string(name) + ".*");
    }
    return out;
  }();
  return patterns;
}

const std::vector<std::string>& flat_excluded_modules() {
  static const std::vector<std::string> patterns = {
      "setup", "conftest", "test", "tests", "example", "examples", "build", "toxfile", "noxfile", "pavement",
      "dodo", "tasks", "fabfile", "[Ss][Cc]onstruct", "conanfile", "manage", "benchmark", "benchmarks",
      "exercise", "exercises", "[._]*"};
  return patterns;
}

using PackageDirs = std::map<std::string, std::string, std::less<>>;

// The folder of a dotted package below the project's directory, as
// setuptools' build_py finds it: the longest prefix package_dir maps, the
// rest below it; else below package_dir's "" entry; else the dotted path.
std::string package_folder(std::string_view dotted, const PackageDirs& package_dir) {
  std::vector<std::string_view> path = text::split(dotted, ".");
  std::vector<std::string_view> tail;
  auto join = [](std::string_view base, const std::vector<std::string_view>& rest) {
    std::string out;
    for (std::string_view piece : text::split(base, "/")) {
      if (piece.empty() || piece == ".") continue;
      if (!out.empty()) out += '/';
      out += piece;
    }
    for (std::string_view piece : rest) {
      if (!out.empty()) out += '/';
      out += piece;
    }
    return out;
  };
  while (!path.empty()) {
    std::string prefix;
    for (std::string_view piece : path) prefix.append(prefix.empty() ? "" : ".").append(piece);
    if (auto mapped = package_dir.find(prefix); mapped != package_dir.end()) {
      return join(mapped->second, tail);
    }
    tail.insert(tail.begin(), path.back());
    path.pop_back();
  }
  const auto all = package_dir.find("");
  return join(all == package_dir.end() ? std::string_view() : std::string_view(all->second), tail);
}

// The wheel's top-level packages and modules from setuptools' dotted lists:
// each top-level name once, where its folder holds Python sources, with the
// folders of its packages below it.
Shipped group_packages(const Context& context, const std::vector<std::pair<std::string, std::string>>& packages,
                       const std::vector<std::pair<std::string, std::string>>& modules) {
  std::map<std::string, ShippedModule, std::less<>> tops;
  for (const auto& [dotted, folder] : packages) {
    const std::string top = dotted.substr(0, dotted.find('.'));
    if (!is_identifier(top)) continue;
    auto [held, added] = tops.try_emplace(top);
    if (added) {
      std::string top_folder = folder;
      for (std::size_t dots = std::count(dotted.begin(), dotted.end(), '.'); dots > 0; --dots) {
        top_folder = top_folder.substr(0, std::min(top_folder.size(), top_folder.rfind('/')));
      }
      held->second = ShippedModule{top_folder, top, std::vector<std::string>()};
    }
    const std::string& top_folder = held->second.path;
    if (folder == top_folder) {
      held->second.packages->emplace_back();
    } else if (folder.starts_with(top_folder + "/") || top_folder.empty()) {
      held->second.packages->push_back(top_folder.empty() ? folder : folder.substr(top_folder.size() + 1));
    }
  }
  Shipped out;
  for (auto& [top, module] : tops) {
    if (leaves_project(module.path) || !context.python_below(module.path)) continue;
    std::sort(module.packages->begin(), module.packages->end());
    module.packages->erase(std::unique(module.packages->begin(), module.packages->end()), module.packages->end());
    out.push_back(std::move(module));
  }
  for (const auto& [name, path] : modules) {
    if (name.find('.') == std::string::npos && is_identifier(name) && !leaves_project(path) && context.module_at(path)) {
      out.push_back(ShippedModule{path, name});
    }
  }
  return out;
}

// The packages of setuptools' automatic discovery: an explicit layout
// (package_dir naming packages) ships what lies below each; a src layout
// (package_dir's "" entry, else src) every package and module in it; a
// flat layout the one package (else the one module) at the top that is no
// test, documentation or tooling folder. None where it refuses to guess
// (several of either) or finds nothing.
std::optional<Shipped> setuptools_discovery(const Context& context, const PackageDirs& package_dir) {
  std::vector<std::pair<std::string, std::string>> packages;
  std::vector<std::pair<std::string, std::string>> modules;
  PackageDirs named = package_dir;
  named.erase("");
  if (!named.empty()) {
    for (const auto& [package, folder] : named) {
      packages.emplace_back(package, package_folder(package, package_dir));
      for (const std::string& below_it : find_packages_below(context, folder, Finder::Namespace, {"*"}, {})) {
        const std::string dotted = package + "." + below_it;
        packages.emplace_back(dotted, package_folder(dotted, package_dir));
      }
    }
  } else if (const std::string source = package_dir.contains("") ? package_dir.find("")->second : "src";
             context.listing.is_directory(below(context.dir, source))) {
    PackageDirs in_source{{"", source}};
    for (const std::string& dotted : find_packages_below(context, source, Finder::Namespace, {"*"}, {})) {
      packages.emplace_back(dotted, package_folder(dotted, in_source));
    }
    for (const std::string& module : find_modules_in(context, source, {})) {
      modules.emplace_back(module, joined(source, module + ".py"));
    }
  } else {
    // The folders at the top first: a second package there ends the search
    // as setuptools ends it (refusing the layout), before any is walked.
    std::vector<std::string> tops;
    std::vector<std::string> walked;
    const support::DirectoryListing listed = context.listing.list(context.dir);
    for (const support::ListedEntry& entry : listed->entries) {
      const bool stubs = entry.name.ends_with("-stubs");
      if (!entry.is_directory() || entry.name.find('.') != std::string::npos || !(is_identifier(entry.name) || stubs) ||
          matches_any(flat_excluded_packages(), entry.name) || entry.name == "ez_setup" ||
          (entry.is_link && context.outside(context.dir / entry.name))) {
        continue;
      }
      if (!stubs) tops.push_back(entry.name);
      walked.push_back(entry.name);
    }
    for (const std::string& top : tops.size() > 1 ? std::vector<std::string>() : walked) {
      packages.emplace_back(top, package_folder(top, package_dir));
      for (const std::string& below_it : find_packages_below(context, top, Finder::FlatLayout, {"*"}, {})) {
        const std::string dotted = top + "." + below_it;
        packages.emplace_back(dotted, package_folder(dotted, package_dir));
      }
    }
    if (tops.size() > 1) return std::nullopt;
    if (tops.empty()) {
      packages.clear();
      for (const std::string& module : find_modules_in(context, "", flat_excluded_modules())) {
        modules.emplace_back(module, module + ".py");
      }
      if (modules.size() != 1) return std::nullopt;
    }
  }
  Shipped out = group_packages(context, packages, modules);
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<Shipped> setuptools_shipped(const Context& context, const toml::table* pyproject,
                                          std::optional<std::string_view> setup_py,
                                          std::optional<std::string_view> setup_cfg) {
  SetuptoolsSettings settings;
  if (const toml::table* dirs = table_at(pyproject, {"tool", "setuptools", "package-dir"})) {
    PackageDirs package_dir;
    for (const auto& [key, value] : *dirs) {
      if (const toml::value<std::string>* path = value.as_string()) package_dir[std::string(key.str())] = path->get();
    }
    settings.package_dir = std::move(package_dir);
  }
  if (const toml::node* packages = at(pyproject, {"tool", "setuptools", "packages"}); packages && packages->as_array()) {
    settings.packages = strings_at(pyproject, {"tool", "setuptools", "packages"});
  } else if (const toml::table* find_table = table_at(pyproject, {"tool", "setuptools", "packages", "find"})) {
    FindSettings find;
    if (auto where = strings_at(find_table, {"where"}); !where.empty()) find.where = std::move(where);
    if (auto include = strings_at(find_table, {"include"}); !include.empty()) find.include = std::move(include);
    find.exclude = strings_at(find_table, {"exclude"});
    if (const toml::node* namespaces = find_table->get("namespaces"); namespaces && namespaces->as_boolean()) {
      find.namespaces = namespaces->as_boolean()->get();
    }
    settings.find = std::move(find);
  }
  if (const toml::node* modules = at(pyproject, {"tool", "setuptools", "py-modules"}); modules && modules->as_array()) {
    settings.py_modules = strings_at(pyproject, {"tool", "setuptools", "py-modules"});
  }
  if (setup_py) {
    SetuptoolsSettings from_setup_py;
    read_setup_py(*setup_py, from_setup_py);
    if (!settings.package_dir) settings.package_dir = std::move(from_setup_py.package_dir);
    if (!settings.py_modules) settings.py_modules = std::move(from_setup_py.py_modules);
    settings.ext_modules = from_setup_py.ext_modules;
    if (!settings.packages && !settings.find) {
      settings.packages = std::move(from_setup_py.packages);
      settings.find = std::move(from_setup_py.find);
      // Arguments computed by code are not guessed at.
      if (from_setup_py.unreadable) return std::nullopt;
    }
  }
  if (setup_cfg) read_setup_cfg(*setup_cfg, settings);
  const PackageDirs package_dir = settings.package_dir.value_or(PackageDirs());

  std::vector<std::pair<std::string, std::string>> packages;
  std::vector<std::pair<std::string, std::string>> modules;
  if (settings.find) {
    const FindSettings& find = *settings.find;
    std::vector<std::string> wheres;
    for (const std::string& where : find.where) {
      if (std::find(wheres.begin(), wheres.end(), where) == wheres.end()) wheres.push_back(where);
    }
    for (const std::string& where : wheres) {
      const Finder finder = find.namespaces ? Finder::Namespace : Finder::Classic;
      PackageDirs in_where{{"", where}};
      for (const std::string& dotted : find_packages_below(context, where, finder, find.include, find.exclude)) {
        packages.emplace_back(dotted, package_folder(dotted, in_where));
      }
    }
  } else if (settings.packages) {
    for (const std::string& dotted : *settings.packages) packages.emplace_back(dotted, package_folder(dotted, package_dir));
  }
  if (settings.py_modules) {
    for (const std::string& module : *settings.py_modules) {
      modules.emplace_back(module, package_folder(module, package_dir) + ".py");
    }
  }
  if (!settings.find && !settings.packages && !settings.py_modules) {
    if (settings.ext_modules && table_at(pyproject, {"project"}) == nullptr) return std::nullopt;
    return setuptools_discovery(context, package_dir);
  }
  return group_packages(context, packages, modules);
}

// Hatchling's wheel: `packages` (each shipped under its last component),
// else `only-include`, with `sources` taking prefixes off or renaming; else
// its default, the project's own name as a package at the top or in src,
// or as a module at the top.
std::optional<Shipped> hatchling_shipped(const Context& context, const toml::table* pyproject,
                                         std::string_view project_name) {
  const toml::table* wheel = table_at(pyproject, {"tool", "hatch", "build", "targets", "wheel"});
  const toml::table* build = table_at(pyproject, {"tool", "hatch", "build"});
  auto setting = [&](std::string_view key) -> const toml::node* {
    if (const toml::node* own = wheel ? wheel->get(key) : nullptr) return own;
    return build ? build->get(key) : nullptr;
  };
  auto strings = [&](std::string_view key) {
    std::vector<std::string> out;
    if (const toml::array* array = setting(key) ? setting(key)->as_array() : nullptr) {
      for (const toml::node& element : *array) {
        if (const toml::value<std::string>* value = element.as_string()) out.push_back(value->get());
      }
    }
    return out;
  };
  auto clean = [](std::string path) {
    while (path.starts_with('/')) path.erase(0, 1);
    while (path.starts_with("./")) path.erase(0, 2);
    while (path.ends_with('/')) path.pop_back();
    return path;
  };
  Shipped out;
  auto add = [&](const std::string& path, std::string import_name) {
    if (path.empty() || path.find_first_of("*?[") != std::string::npos) return;
    const std::string stem = path.ends_with(".py") ? last_component(path.substr(0, path.size() - 3)) : "";
    if (!stem.empty() && context.module_at(path)) {
      out.push_back(ShippedModule{path, import_name.empty() ? stem : import_name});
    } else if (context.python_below(path)) {
      out.push_back(ShippedModule{path, import_name.empty() ? last_component(path) : import_name});
    }
  };
  for (const std::string& written : strings("packages")) add(clean(written), "");
  if (!out.empty()) return out;
  const std::vector<std::string> only_include = strings("only-include");
  if (!only_include.empty()) {
    std::vector<std::string> prefixes;
    std::map<std::string, std::string, std::less<>> renamed;
    if (const toml::node* sources = setting("sources")) {
      if (sources->as_array()) {
        for (const toml::node& element : *sources->as_array()) {
          if (const toml::value<std::string>* value = element.as_string()) prefixes.push_back(clean(value->get()));
        }
      } else if (const toml::table* table = sources->as_table()) {
        for (const auto& [key, value] : *table) {
          if (const toml::value<std::string>* to = value.as_string()) renamed[clean(std::string(key.str()))] = clean(to->get());
        }
      }
    }
    for (const std::string& written : only_include) {
      const std::string path = clean(written);
      std::string shipped_as = path;
      for (const std::string& prefix : prefixes) {
        if (!prefix.empty() && path.starts_with(prefix + "/")) {
          shipped_as = path.substr(prefix.size() + 1);
          break;
        }
      }
      for (const auto& [from, to] : renamed) {
        if (path == from || path.starts_with(from + "/")) {
          shipped_as = joined(to, path.substr(std::min(path.size(), from.size() + 1)));
          while (shipped_as.ends_with('/')) shipped_as.pop_back();
          break;
        }
      }
      std::string top = shipped_as.substr(0, shipped_as.find('/'));
      if (top.ends_with(".py")) top.resize(top.size() - 3);
      // Only a path shipped as one top-level name is one package; a folder
      // shipped with its parents would be imported through them.
      if (shipped_as.find('/') == std::string::npos) add(path, top);
    }
    if (!out.empty()) return out;
    return std::nullopt;
  }
  // The default: the name as written, then normalised (lowercase).
  std::string raw = file_name_component(project_name);
  std::string lower = raw;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const std::string& name : {raw, lower}) {
    if (name.empty()) continue;
    if (context.package_at(name)) return Shipped{ShippedModule{name, name}};
    if (context.package_at("src/" + name)) return Shipped{ShippedModule{"src/" + name, name}};
    if (context.module_at(name + ".py")) return Shipped{ShippedModule{name + ".py", name}};
  }
  return std::nullopt;
}

// A package named `name` at the top or in src (flit, poetry's default), or
// a module of that name.
std::optional<Shipped> named_package(const Context& context, const std::string& name,
                                     std::initializer_list<std::string_view> roots) {
  if (name.empty()) return std::nullopt;
  for (std::string_view root : roots) {
    const std::string path = joined(root, name);
    if (context.package_at(path) || (context.python_below(path) && root != "")) {
      return Shipped{ShippedModule{path, name}};
    }
    if (context.module_at(path + ".py")) return Shipped{ShippedModule{path + ".py", name}};
  }
  return std::nullopt;
}

std::string lowercase(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

std::optional<Shipped> poetry_shipped(const Context& context, const toml::table* pyproject,
                                      std::string_view project_name) {
  Shipped out;
  if (const toml::node* packages = at(pyproject, {"tool", "poetry", "packages"}); packages && packages->as_array()) {
    for (const toml::node& element : *packages->as_array()) {
      const std::optional<std::string> include = string_at(element.as_table(), {"include"});
      if (!include || include->find_first_of("*?[") != std::string::npos) continue;
      const std::string from = string_at(element.as_table(), {"from"}).value_or("");
      const std::string path = joined(from, *include);
      std::string top = include->substr(0, include->find('/'));
      if (top.ends_with(".py")) top.resize(top.size() - 3);
      if (context.python_below(path) || context.module_at(path)) out.push_back(ShippedModule{path, top});
    }
    if (!out.empty()) return out;
  }
  return named_package(context, lowercase(file_name_component(project_name)), {"", "src"});
}

std::optional<Shipped> pdm_shipped(const Context& context, const toml::table* pyproject) {
  const toml::table* build = table_at(pyproject, {"tool", "pdm", "build"});
  std::string package_dir = string_at(build, {"package-dir"}).value_or("");
  if (!string_at(build, {"package-dir"}) && context.listing.is_directory(context.dir / "src")) package_dir = "src";
  Shipped out;
  for (const std::string& written : strings_at(build, {"includes"})) {
    if (written.find_first_of("*?[") != std::string::npos) continue;
    std::string path = written;
    while (path.ends_with('/')) path.pop_back();
    std::string shipped_as = path;
    if (!package_dir.empty() && path.starts_with(package_dir + "/")) shipped_as = path.substr(package_dir.size() + 1);
    if (shipped_as.find('/') != std::string::npos) continue;
    if (shipped_as.ends_with(".py") && context.module_at(path)) {
      out.push_back(ShippedModule{path, shipped_as.substr(0, shipped_as.size() - 3)});
    } else if (context.python_below(path)) {
      out.push_back(ShippedModule{path, shipped_as});
    }
  }
  if (!out.empty() || !strings_at(build, {"includes"}).empty()) {
    if (out.empty()) return std::nullopt;
    return out;
  }
  // Without includes: every top-level package in the package directory, tests aside.
  for (const auto& [name, directory] : context.entries(package_dir)) {
    const std::string path = joined(package_dir, name);
    if (directory && is_identifier(name) && name != "tests" && name != "test" && context.package_at(path)) {
      out.push_back(ShippedModule{path, name});
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<Shipped> maturin_shipped(const Context& context, const toml::table* pyproject,
                                       std::string_view project_name) {
  const std::string source = string_at(pyproject, {"tool", "maturin", "python-source"}).value_or("");
  std::string module = string_at(pyproject, {"tool", "maturin", "module-name"}).value_or("");
  if (module.empty()) module = file_name_component(project_name);
  const std::string top = module.substr(0, module.find('.'));
  const std::string path = joined(source, top);
  if (context.python_below(path)) return Shipped{ShippedModule{path, top}};
  return std::nullopt;
}

std::optional<Shipped> uv_shipped(const Context& context, const toml::table* pyproject,
                                  std::string_view project_name) {
  const toml::table* settings = table_at(pyproject, {"tool", "uv", "build-backend"});
  const std::string root = string_at(settings, {"module-root"}).value_or("src");
  std::string module = string_at(settings, {"module-name"}).value_or("");
  if (module.empty()) module = lowercase(file_name_component(project_name));
  const std::string top = module.substr(0, module.find('.'));
  const std::string path = joined(root, top);
  if (context.python_below(path)) return Shipped{ShippedModule{path, top}};
  return std::nullopt;
}

}  // namespace

std::string file_name_component(std::string_view project_name) {
  std::string out;
  bool run = false;
  for (char c : project_name) {
    if (c == '-' || c == '_' || c == '.') {
      if (!run) out += '_';
      run = true;
    } else {
      out += c;
      run = false;
    }
  }
  return out;
}

std::optional<std::vector<ShippedModule>> shipped_modules(const toml::table* pyproject,
                                                          std::optional<std::string_view> setup_py,
                                                          std::optional<std::string_view> setup_cfg,
                                                          const stdfs::path& dir, std::string_view project_name,
                                                          const support::TreeListing& listing) {
  const Context context{dir, listing};
  std::optional<Shipped> shipped;
  switch (backend_of(pyproject, setup_py.has_value(), setup_cfg.has_value())) {
    case Backend::Unknown:
      return std::nullopt;
    case Backend::Setuptools:
      shipped = setuptools_shipped(context, pyproject, setup_py, setup_cfg);
      break;
    case Backend::Hatchling:
      shipped = hatchling_shipped(context, pyproject, project_name);
      break;
    case Backend::Flit: {
      std::string module = string_at(pyproject, {"tool", "flit", "module", "name"}).value_or("");
      if (module.empty()) module = text::replace_all(project_name, "-", "_");
      shipped = named_package(context, module.substr(0, module.find('.')), {"", "src"});
      break;
    }
    case Backend::Pdm:
      shipped = pdm_shipped(context, pyproject);
      break;
    case Backend::Poetry:
      shipped = poetry_shipped(context, pyproject, project_name);
      break;
    case Backend::Maturin:
      shipped = maturin_shipped(context, pyproject, project_name);
      break;
    case Backend::Uv:
      shipped = uv_shipped(context, pyproject, project_name);
      break;
  }
  if (!shipped || shipped->empty()) return std::nullopt;
  // One place per import name: the first the build lists.
  std::set<std::string, std::less<>> names;
  std::erase_if(*shipped, [&](const ShippedModule& module) { return !names.insert(module.import_name).second; });
  std::sort(shipped->begin(), shipped->end(),
            [](const ShippedModule& left, const ShippedModule& right) { return left.path < right.path; });
  return shipped;
}

}  // namespace quillbarrow::scanner::python::build_targets

namespace quillbarrow::scanner::python::build_targets {

namespace {

// The length of the UTF-8 character starting at `at`.
std::size_t character_length(std::string_view text_, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text_[at]);
  const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::min(length, text_.size() - at);
}

// A "[...]" set of a pattern opening at `open`: where it ends (past its
// "]") and whether the character at name[at] is in it; none when the set
// is not closed, and the "[" stands for itself.
std::optional<std::pair<std::size_t, bool>> match_set(std::string_view pattern, std::size_t open,
                                                      std::string_view name, std::size_t at) {
  std::size_t j = open + 1;
  if (j < pattern.size() && pattern[j] == '!') ++j;
  if (j < pattern.size() && pattern[j] == ']') ++j;
  while (j < pattern.size() && pattern[j] != ']') ++j;
  if (j >= pattern.size()) return std::nullopt;
  std::string_view items = pattern.substr(open + 1, j - open - 1);
  const bool negated = items.starts_with('!');
  if (negated) items.remove_prefix(1);
  const std::string_view character = name.substr(at, character_length(name, at));
  bool in = false;
  for (std::size_t k = 0; k < items.size() && !in;) {
    const std::size_t length = character_length(items, k);
    const std::string_view low = items.substr(k, length);
    if (k + length + 1 < items.size() && items[k + length] == '-') {
      const std::size_t high_at = k + length + 1;
      const std::string_view high = items.substr(high_at, character_length(items, high_at));
      in = low <= character && character <= high && low.size() == character.size();
      k = high_at + high.size();
    } else {
      in = low == character;
      k += length;
    }
  }
  return std::pair<std::size_t, bool>(j + 1, in != negated);
}

}  // namespace

bool fnmatch_case(std::string_view name, std::string_view pattern) {
  std::size_t n = 0;
  std::size_t p = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size()) {
      const char c = pattern[p];
      if (c == '*') {
        star = ++p;
        star_name = n;
        continue;
      }
      if (c == '?') {
        n += character_length(name, n);
        ++p;
        continue;
      }
      if (c == '[') {
        if (const auto set = match_set(pattern, p, name, n)) {
          if (set->second) {
            n += character_length(name, n);
            p = set->first;
            continue;
          }
        } else if (name[n] == '[') {
          ++n;
          ++p;
          continue;
        }
      } else if (name[n] == c) {
        ++n;
        ++p;
        continue;
      }
    }
    // A mismatch: let the last "*" take one more character.
    if (star == std::string_view::npos) return false;
    p = star;
    star_name += character_length(name, star_name);
    n = star_name;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::optional<std::string> setup_call_name(std::string_view setup_py) {
  const std::optional<std::string_view> arguments = setup_arguments(setup_py);
  if (!arguments) return std::nullopt;
  const std::optional<std::string_view> name = keyword_argument(*arguments, "name");
  if (!name) return std::nullopt;
  if (name->starts_with('\'') || name->starts_with('"')) {
    const std::vector<std::string> strings = literal_strings(*name);
    if (strings.size() == 1 && is_literal_display(*name)) return strings.front();
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace quillbarrow::scanner::python::build_targets
