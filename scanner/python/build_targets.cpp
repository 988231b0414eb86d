#include "scanner/python/build_targets.h"

#include <fnmatch.h>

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

Backend backend_of(const toml::table* pyproject, bool has_setup_py) {
  const std::optional<std::string> backend = string_at(pyproject, {"build-system", "build-backend"});
  if (!backend) {
    // Without a backend named, pip builds with setuptools.
    return has_setup_py || table_at(pyproject, {"build-system"}) != nullptr ? Backend::Setuptools : Backend::Unknown;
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

bool matches(const std::string& pattern, const std::string& name) {
  return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

bool matches_any(const std::vector<std::string>& patterns, const std::string& name) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) { return matches(pattern, name); });
}

struct Context {
  const stdfs::path& dir;
  const support::TreeListing& listing;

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

// What setuptools' find (or find_namespace) gives at the top level: the
// packages directly in each `where` whose names the include patterns take
// and the exclude patterns leave.
struct FindSettings {
  std::vector<std::string> where{"."};
  std::vector<std::string> include{"*"};
  std::vector<std::string> exclude;
  bool namespaces = true;
};

void add_found(const Context& context, const FindSettings& find, Shipped& out) {
  for (const std::string& where : find.where) {
    for (const auto& [name, directory] : context.entries(where)) {
      if (!directory || !is_identifier(name) || !matches_any(find.include, name) || matches_any(find.exclude, name)) {
        continue;
      }
      const std::string path = joined(where, name);
      const bool package = find.namespaces ? context.python_below(path) : context.package_at(path);
      if (package) out.push_back(ShippedModule{path, name});
    }
  }
}

// The names setuptools' flat layout never takes for the project's own.
bool flat_excluded(std::string_view name, bool module) {
  static constexpr std::array<std::string_view, 34> kPackages = {
      "ci", "bin", "debian", "doc", "docs", "documentation", "manpages", "news", "newsfragments", "changelog",
      "test", "tests", "unit_test", "unit_tests", "example", "examples", "scripts", "tools", "util", "utils",
      "python", "build", "dist", "venv", "env", "requirements", "tasks", "fabfile", "site_scons", "benchmark",
      "benchmarks", "exercise", "exercises", "htmlcov"};
  static constexpr std::array<std::string_view, 20> kModules = {
      "setup", "conftest", "test", "tests", "example", "examples", "build", "toxfile", "noxfile", "pavement",
      "dodo", "tasks", "fabfile", "SConstruct", "Sconstruct", "sconstruct", "conanfile", "manage", "benchmark",
      "benchmarks"};
  if (name.starts_with('.') || name.starts_with('_')) return true;
  if (module) {
    return std::find(kModules.begin(), kModules.end(), name) != kModules.end() || name == "exercise" ||
           name == "exercises";
  }
  return std::find(kPackages.begin(), kPackages.end(), name) != kPackages.end();
}

// Setuptools' automatic discovery: a src layout ships every package and
// module in src; a flat layout the one package (else the one module) at
// the top that is no test, documentation or tooling folder. None where it
// would refuse to guess (several of either).
std::optional<Shipped> setuptools_discovery(const Context& context, std::optional<std::string> source_root) {
  if (!source_root && context.listing.is_directory(context.dir / "src")) source_root = "src";
  Shipped out;
  if (source_root) {
    for (const auto& [name, directory] : context.entries(*source_root)) {
      const std::string path = joined(*source_root, name);
      if (directory && is_identifier(name) && context.python_below(path)) {
        out.push_back(ShippedModule{path, name});
      } else if (!directory && name.ends_with(".py") && is_identifier(name.substr(0, name.size() - 3))) {
        out.push_back(ShippedModule{path, name.substr(0, name.size() - 3)});
      }
    }
    if (out.empty()) return std::nullopt;
    return out;
  }
  for (const auto& [name, directory] : context.entries("")) {
    if (directory && is_identifier(name) && !flat_excluded(name, false) && context.python_below(name)) {
      out.push_back(ShippedModule{name, name});
    }
  }
  if (out.size() == 1) return out;
  if (!out.empty()) return std::nullopt;
  for (const auto& [name, directory] : context.entries("")) {
    if (directory || !name.ends_with(".py")) continue;
    const std::string stem = name.substr(0, name.size() - 3);
    if (is_identifier(stem) && !flat_excluded(stem, true)) out.push_back(ShippedModule{name, stem});
  }
  if (out.size() == 1) return out;
  return std::nullopt;
}

// Setuptools' explicit package list: the top-level names of its dotted
// package names, each where package_dir puts it.
Shipped listed_packages(const Context& context, const std::vector<std::string>& packages,
                        const std::map<std::string, std::string, std::less<>>& package_dir) {
  Shipped out;
  std::set<std::string, std::less<>> seen;
  for (const std::string& dotted : packages) {
    const std::string top = dotted.substr(0, dotted.find('.'));
    if (!is_identifier(top) || !seen.insert(top).second) continue;
    std::string path;
    if (auto own = package_dir.find(top); own != package_dir.end()) {
      path = joined(own->second, "");
      if (!path.empty() && path.back() == '/') path.pop_back();
    } else if (auto all = package_dir.find(""); all != package_dir.end()) {
      path = joined(all->second, top);
    } else {
      path = top;
    }
    if (context.python_below(path)) out.push_back(ShippedModule{path, top});
  }
  return out;
}

// The literal strings of a Python list or tuple display, or of one string.
std::vector<std::string> literal_strings(std::string_view display) {
  static const support::Regex kString = *support::Regex::compile(R"re('([^'\\\n]*)'|"([^"\\\n]*)")re");
  std::vector<std::string> out;
  for (const support::Captures& match : kString.find_all(display)) {
    out.emplace_back(match.group(1) ? *match.group(1) : *match.group(2));
  }
  return out;
}

// What setup.py says of its packages, read from the literal arguments of
// its setup() call: packages=[...], packages=find_packages(...) or
// find_namespace_packages(...) with literal where, include and exclude,
// and package_dir={"": "..."}.
struct SetupPyPackages {
  std::optional<std::vector<std::string>> listed;
  std::optional<FindSettings> find;
  std::map<std::string, std::string, std::less<>> package_dir;
};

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
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (--depth == 0) return source.substr(open + 1, i - open - 1);
    }
  }
  return std::nullopt;
}

// The value of keyword `name` in an argument list, up to the next comma at
// the top level.
std::optional<std::string_view> keyword_argument(std::string_view arguments, std::string_view name) {
  const support::Regex pattern = *support::Regex::compile(fmt::format(R"(\b{}\s*=\s*)", name));
  const std::optional<support::Captures> found = pattern.find(arguments);
  if (!found) return std::nullopt;
  std::size_t i = found->end();
  const std::size_t start = i;
  while (i < arguments.size() && arguments[i] != ',') {
    if (arguments[i] == '(' || arguments[i] == '[' || arguments[i] == '{') {
      const std::optional<std::string_view> inner = bracketed(arguments, i);
      if (!inner) return std::nullopt;
      i += inner->size() + 2;
    } else if (arguments[i] == '\'' || arguments[i] == '"') {
      const std::size_t close = arguments.find(arguments[i], i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      i = close + 1;
    } else {
      ++i;
    }
  }
  return text::trim(arguments.substr(start, i - start));
}

std::optional<SetupPyPackages> read_setup_py(std::string_view source) {
  static const support::Regex kPackages = *support::Regex::compile(R"(\bpackages\s*=\s*)");
  SetupPyPackages out;
  static const support::Regex kPackageDir = *support::Regex::compile(R"(\bpackage_dir\s*=\s*\{)");
  if (const std::optional<support::Captures> found = kPackageDir.find(source)) {
    if (const std::optional<std::string_view> inner = bracketed(source, found->end() - 1)) {
      const std::vector<std::string> strings = literal_strings(*inner);
      for (std::size_t i = 0; i + 1 < strings.size(); i += 2) out.package_dir[strings[i]] = strings[i + 1];
    }
  }
  for (const support::Captures& found : kPackages.find_all(source)) {
    // "py_packages=" and the like are other arguments.
    if (found.start() > 0 && (source[found.start() - 1] == '_' || std::isalnum(static_cast<unsigned char>(source[found.start() - 1])))) {
      continue;
    }
    std::string_view rest = source.substr(found.end());
    if (rest.starts_with('[') || rest.starts_with('(')) {
      const std::optional<std::string_view> inner = bracketed(rest, 0);
      if (!inner) return std::nullopt;
      out.listed = literal_strings(*inner);
      return out;
    }
    static const support::Regex kFind =
        *support::Regex::compile(R"(^(?:setuptools\.)?find_(namespace_)?packages\s*\()");
    const std::optional<support::Captures> call = kFind.find(rest);
    if (!call) return std::nullopt;
    const std::optional<std::string_view> arguments = bracketed(rest, call->end() - 1);
    if (!arguments) return std::nullopt;
    FindSettings find;
    find.namespaces = call->group(1).has_value();
    if (const auto where = keyword_argument(*arguments, "where")) {
      const std::vector<std::string> strings = literal_strings(*where);
      if (strings.size() != 1) return std::nullopt;
      find.where = strings;
    } else if (const std::string_view first = text::trim(*arguments);
               first.starts_with('\'') || first.starts_with('"')) {
      find.where = {literal_strings(first.substr(0, first.find(','))).front()};
    }
    if (const auto include = keyword_argument(*arguments, "include")) find.include = literal_strings(*include);
    if (const auto exclude = keyword_argument(*arguments, "exclude")) find.exclude = literal_strings(*exclude);
    out.find = std::move(find);
    return out;
  }
  return out;
}

std::optional<Shipped> setuptools_shipped(const Context& context, const toml::table* pyproject,
                                          std::optional<std::string_view> setup_py) {
  std::map<std::string, std::string, std::less<>> package_dir;
  if (const toml::table* dirs = table_at(pyproject, {"tool", "setuptools", "package-dir"})) {
    for (const auto& [key, value] : *dirs) {
      if (const toml::value<std::string>* path = value.as_string()) package_dir[std::string(key.str())] = path->get();
    }
  }
  const toml::node* packages = at(pyproject, {"tool", "setuptools", "packages"});
  if (packages && packages->as_array()) {
    return listed_packages(context, strings_at(pyproject, {"tool", "setuptools", "packages"}), package_dir);
  }
  if (const toml::table* find_table = table_at(pyproject, {"tool", "setuptools", "packages", "find"})) {
    FindSettings find;
    if (auto where = strings_at(find_table, {"where"}); !where.empty()) find.where = std::move(where);
    if (auto include = strings_at(find_table, {"include"}); !include.empty()) find.include = std::move(include);
    find.exclude = strings_at(find_table, {"exclude"});
    if (const toml::node* namespaces = find_table->get("namespaces"); namespaces && namespaces->as_boolean()) {
      find.namespaces = namespaces->as_boolean()->get();
    }
    Shipped out;
    add_found(context, find, out);
    return out;
  }
  if (setup_py) {
    const std::optional<SetupPyPackages> read = read_setup_py(*setup_py);
    // Arguments computed by code are not guessed at.
    if (!read) return std::nullopt;
    for (auto& [name, path] : read->package_dir) package_dir.try_emplace(name, path);
    if (read->listed) return listed_packages(context, *read->listed, package_dir);
    if (read->find) {
      Shipped out;
      add_found(context, *read->find, out);
      return out;
    }
  }
  std::optional<std::string> source_root;
  if (auto all = package_dir.find(""); all != package_dir.end()) source_root = all->second;
  return setuptools_discovery(context, source_root);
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
                                                          const stdfs::path& dir, std::string_view project_name,
                                                          const support::TreeListing& listing) {
  const Context context{dir, listing};
  std::optional<Shipped> shipped;
  switch (backend_of(pyproject, setup_py.has_value())) {
    case Backend::Unknown:
      return std::nullopt;
    case Backend::Setuptools:
      shipped = setuptools_shipped(context, pyproject, setup_py);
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
