#include "scanner/jvm/build.h"


#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <utility>

#include <oneapi/tbb/task_group.h>

#include "scanner/block_names.h"
#include "scanner/jvm/maven_pom.h"
#include "scanner/listed_walk.h"
#include "scanner/path_rewrite.h"
#include "scanner/workspace_reads.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/pool.h"
#include "support/text.h"

namespace quillbarrow::scanner::jvm {
namespace {

namespace stdfs = std::filesystem;
namespace paths = support::paths;
namespace text = support::text;
using support::Result;

// The end of the block whose "{" stands at `open` (past its "}"), braces
// counted outside strings; the text's end when it is not closed.
std::size_t block_end(std::string_view text, std::size_t open) {
  int depth = 0;
  for (std::size_t at = open; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\'' || c == '"') {
      const std::size_t close = text.find_first_of(std::string_view(c == '"' ? "\"\n" : "'\n"), at + 1);
      if (close == std::string_view::npos) return text.size();
      at = close;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return at + 1;
    }
  }
  return text.size();
}

// Whether every statement of a settings block only includes, moves or
// renames projects: what a helper or loop does that can be written out.
bool only_includes_projects(std::string_view body) {
  static const support::Regex statement = fixed_regex(
      R"re(^(?:include\b.*|project\s*\(.*\)\s*\.\s*(?:projectDir|name)\s*=.*)$)re");
  for (std::string_view line : text::split(body, "\n")) {
    for (std::string_view one : text::split(line, ";")) {
      one = text::trim(one);
      if (!one.empty() && !statement.find(one)) return false;
    }
  }
  return true;
}

// `body` with a parameter given a literal value: "$p" and "${p}" in strings
// take the value, a bare p outside strings the quoted value.
std::string with_value(std::string_view body, std::string_view parameter, std::string_view value) {
  const auto is_word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  const std::string braced = "${" + std::string(parameter) + "}";
  std::string out;
  char quote = 0;
  for (std::size_t at = 0; at < body.size();) {
    const char c = body[at];
    if (quote != 0 && body.substr(at).starts_with(braced)) {
      out.append(value);
      at += braced.size();
      continue;
    }
    const bool starts = body.substr(at).starts_with(parameter) && (at == 0 || (!is_word(body[at - 1]) && body[at - 1] != '.')) &&
                        (at + parameter.size() >= body.size() || !is_word(body[at + parameter.size()]));
    if (starts && quote != 0 && at > 0 && body[at - 1] == '$') {
      out.pop_back();
      out.append(value);
      at += parameter.size();
    } else if (starts && quote == 0) {
      out.append("\"").append(value).append("\"");
      at += parameter.size();
    } else {
      if (c == '"' || c == '\'') quote = quote == 0 ? c : (quote == c ? 0 : quote);
      out += c;
      ++at;
    }
  }
  return out;
}

// The quoted literals of a list's items; none when an item is anything else.
std::optional<std::vector<std::string>> literal_items(std::string_view items) {
  std::vector<std::string> out;
  for (std::string_view item : text::split(items, ",")) {
    item = text::trim(item);
    if (item.empty()) continue;
    if (item.size() < 2 || (item.front() != '"' && item.front() != '\'') || item.back() != item.front()) return std::nullopt;
    item = item.substr(1, item.size() - 2);
    if (item.find('$') != std::string_view::npos) return std::nullopt;
    out.emplace_back(item);
  }
  return out;
}

}  // namespace

std::string followed_settings(std::string_view settings) {
  static const support::Regex function = fixed_regex(
      R"re(\b(?:fun|def|void)\s+(\w+)\s*\(\s*(?:(?:String|def)\s+)?(\w+)\s*(?::\s*String\s*)?\)\s*\{)re");
  static const support::Regex loop = fixed_regex(
      R"re((?:\b(?:listOf|arrayOf|setOf)\s*\(([^()]*)\)|\[([^\[\]]*)\])\s*\.\s*(?:forEach|each)\s*\{\s*(?:(\w+)\s*->)?)re"
      R"re(|\bfor\s*\(\s*(\w+)\s+in\s+(?:listOf|arrayOf|setOf)\s*\(([^()]*)\)\s*\)\s*\{)re");
  const std::string code = without_comments(settings);
  std::string out(settings);
  std::string written;
  const auto blank = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end && i < out.size(); ++i) {
      if (out[i] != '\n') out[i] = ' ';
    }
  };
  for (const support::Captures& match : function.find_all(code)) {
    const std::string_view name = match.group(1).value_or("");
    const std::string_view parameter = match.group(2).value_or("");
    const std::size_t end = block_end(code, match.end() - 1);
    const std::string_view body = std::string_view(code).substr(match.end(), end - 1 - match.end());
    if (!only_includes_projects(body)) continue;
    // Every call of it a literal one, else it is left to the code.
    const support::Regex calls = fixed_regex(R"re((?m)^[ \t]*)re" + std::string(name) +
                                             R"re(\b[ \t]*\(?[ \t]*(?:["']([^"'$\n]*)["'])?[^\n]*$)re");
    std::vector<std::pair<std::size_t, std::size_t>> places;
    std::vector<std::string> values;
    bool literal = true;
    for (const support::Captures& call : calls.find_all(code)) {
      if (call.start() >= match.start() && call.start() < end) continue;
      if (!call.group(1)) {
        literal = false;
        break;
      }
      places.emplace_back(call.start(), call.end());
      values.emplace_back(*call.group(1));
    }
    if (!literal || values.empty()) continue;
    blank(match.start(), end);
    for (const auto& [begin, stop] : places) blank(begin, stop);
    for (const std::string& value : values) written += "\n" + with_value(body, parameter, value);
  }
  for (const support::Captures& match : loop.find_all(code)) {
    const bool for_in = match.group(4).has_value();
    const std::string_view items = for_in ? match.group(5).value_or("") : (match.group(1) ? *match.group(1) : match.group(2).value_or(""));
    const std::string_view parameter = for_in ? *match.group(4) : match.group(3).value_or("it");
    const std::optional<std::vector<std::string>> values = literal_items(items);
    const std::size_t end = block_end(code, code.rfind('{', match.end() - 1));
    const std::size_t open = code.rfind('{', match.end() - 1) + 1;
    const std::string_view body = std::string_view(code).substr(match.end(), end - 1 - match.end());
    if (!values || open > match.end() || !only_includes_projects(body)) continue;
    blank(match.start(), end);
    for (const std::string& value : *values) written += "\n" + with_value(body, parameter, value);
  }
  return out + written;
}

namespace {

// The [begin, end) stretches of the blocks `pattern` opens (its match ends
// at the "{").
std::vector<std::pair<std::size_t, std::size_t>> blocks_of(const support::Regex& pattern, std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> blocks;
  for (const support::Captures& match : pattern.find_all(text)) {
    blocks.emplace_back(match.start(), block_end(text, match.end() - 1));
  }
  return blocks;
}

const std::vector<std::string_view>& settings_names() {
  static const std::vector<std::string_view> names = {"settings.gradle.kts", "settings.gradle"};
  return names;
}

// The settings script of the build in `directory`, none without one.
std::optional<stdfs::path> settings_script(const stdfs::path& directory, const support::TreeListing& listing) {
  for (std::string_view name : settings_names()) {
    if (stdfs::path script = directory / name; listing.exists(script)) return script;
  }
  return std::nullopt;
}

// A project path as a settings script writes it, as a relative path.
std::string project_directory(std::string_view project) {
  while (project.starts_with(':')) project.remove_prefix(1);
  return text::replace_all(project, ":", "/");
}

std::string module_key(const stdfs::path& directory, const stdfs::path& root) {
  return text::replace_all(relative_text(directory, root), "\\", "/");
}

// A relative path as written, normalised, as a module's key.
std::string normal_key(std::string_view written) {
  std::string key = text::replace_all(paths::to_text(stdfs::path(written).lexically_normal()), "\\", "/");
  while (key.ends_with('/')) key.pop_back();
  return key;
}

// The prefix and suffix a settings script gives the names of all the root's
// children (rootProject.children.each { it.name = "app-${it.name}" }, also
// with subprojects/allprojects, $it.name and name), none when it does not.
std::optional<std::pair<std::string, std::string>> children_renamed(std::string_view settings) {
  static const support::Regex children = fixed_regex(
      R"re((?:rootProject\.children|subprojects|allprojects)\s*(?:\.\s*each|\.\s*forEach)?\s*\{[^{}]*?\bname\s*=\s*"([\w.-]*)\$\{?(?:it\.)?name\}?([\w.-]*)")re");
  const std::optional<support::Captures> match = children.find(settings);
  if (!match) return std::nullopt;
  return std::pair{std::string(match->group(1).value_or("")), std::string(match->group(2).value_or(""))};
}

}  // namespace

std::map<std::string, std::string, std::less<>> project_blocks(std::string_view script) {
  // At the start of a statement only: `implementation project(':x') { ... }`
  // configures a dependency, not a project.
  static const support::Regex block = fixed_regex(R"re((?m)^[ \t]*project\s*\(\s*["']([^"'$]+)["']\s*\)\s*\{)re");
  std::map<std::string, std::string, std::less<>> blocks;
  for (const support::Captures& match : block.find_all(script)) {
    const std::string project = project_directory(match.group(1).value_or(""));
    if (project.empty()) continue;
    const std::size_t open = match.end() - 1;
    const std::size_t end = block_end(script, open);
    std::string& text = blocks[project];
    text.append(script.substr(open + 1, end > open + 1 ? end - open - 2 : 0)).push_back('\n');
  }
  return blocks;
}

std::map<std::string, std::string, std::less<>> renamed_projects(std::string_view settings) {
  static const support::Regex one =
      fixed_regex(R"re(\bproject\s*\(\s*["']:?([^"'$]+)["']\s*\)\s*\.\s*name\s*=\s*["']([^"'$/:]+)["'])re");
  std::map<std::string, std::string, std::less<>> renames;
  for (const support::Captures& match : one.find_all(settings)) {
    // Only ":" parts a project path; a "/" is part of a name.
    const std::string_view written = match.group(1).value_or("");
    const std::size_t colon = written.rfind(':');
    const std::string parent = colon == std::string_view::npos ? "" : std::string(written.substr(0, colon + 1));
    renames[text::replace_all(written, ":", "/")] =
        text::replace_all(parent, ":", "/") + std::string(match.group(2).value_or(""));
  }
  return renames;
}

bool is_gradle_project(const stdfs::path& directory, const support::TreeListing& listing) {
  return find_gradle_build_file(directory, listing).has_value() || !listing.exists(directory / "pom.xml");
}

std::string module_relative_path(const stdfs::path& path, const stdfs::path& directory) {
  if (paths::relative_to(path.native(), directory.native())) {
    return text::replace_all(relative_text(path, directory), "\\", "/");
  }
  return text::replace_all(text::lossy_utf8(path.lexically_relative(directory).generic_string()), "\\", "/");
}

std::string join_module_path(std::string_view module, std::string_view below) {
  std::string joined(module);
  while (below.starts_with("../")) {
    below.remove_prefix(3);
    const std::size_t slash = joined.rfind('/');
    joined.resize(slash == std::string::npos ? 0 : slash);
  }
  if (joined.empty()) return std::string(below);
  return joined + "/" + std::string(below);
}

bool is_module_directory(const stdfs::path& directory, const support::TreeListing& listing) {
  return find_gradle_build_file(directory, listing).has_value() || listing.exists(directory / "pom.xml") ||
         listing.is_directory(directory / "src");
}

bool is_glob(std::string_view written) { return written.find_first_of("*?[") != std::string_view::npos; }

std::map<std::string, std::string, std::less<>> moved_projects(std::string_view settings) {
  static const support::Regex moved = fixed_regex(
      R"re(\bproject\s*\(\s*["']:?([^"'$]+)["']\s*\)\s*\.\s*projectDir\s*=\s*)re"
      R"re((?:file\s*\(\s*|(?:new\s+)?(?:java\.io\.)?File\s*\(\s*(?:(?:settingsDir|rootDir|rootProject\.projectDir)\s*,\s*)?))re"
      // A double-quoted path may start from the root by interpolation:
      // "$rootDir/x", "${settingsDir}/x", "$rootProject.projectDir/x".
      R"re((?:"\$(?:\{(?:rootDir|settingsDir|rootProject\.projectDir)\}|(?:rootDir|settingsDir|rootProject\.projectDir)\b))re"
      R"re(/+([^"$]+)"|["']([^"'$]+)["']))re");
  std::map<std::string, std::string, std::less<>> moves;
  for (const support::Captures& match : moved.find_all(settings)) {
    const std::string project = project_directory(match.group(1).value_or(""));
    const std::string_view written = match.group(2) ? *match.group(2) : match.group(3).value_or("");
    if (!project.empty()) moves.insert_or_assign(project, std::string(written));
  }
  return moves;
}

std::optional<WalkedScripts> walked_scripts(std::string_view settings) {
  static const support::Regex tree = fixed_regex(R"re(\bfileTree\s*\()re");
  static const support::Regex filter = fixed_regex(R"re(\b(include|exclude)\b\s*[:(]?\s*((?:["'][^"'\n]*["']\s*,?\s*)+))re");
  static const support::Regex quoted = fixed_regex(R"re(["']([^"'\n]*)["'])re");
  WalkedScripts walked;
  for (const support::Captures& call : tree.find_all(settings)) {
    // The call's arguments and the block after them.
    std::size_t end = settings.find(')', call.end());
    if (end == std::string_view::npos) continue;
    const std::size_t brace = settings.find_first_not_of(" \t\r\n", end + 1);
    if (brace != std::string_view::npos && settings[brace] == '{') end = block_end(settings, brace);
    for (const support::Captures& match : filter.find_all(settings.substr(call.start(), end - call.start()))) {
      const bool include = match.group(1).value_or("") == "include";
      for (const support::Captures& string : quoted.find_all(match.group(2).value_or(""))) {
        std::string_view pattern = string.group(1).value_or("");
        if (include) {
          const std::size_t slash = pattern.rfind('/');
          const std::string_view name = slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
          if (name.ends_with(".gradle") || name.ends_with(".gradle.kts")) walked.names.emplace_back(name);
          continue;
        }
        const bool anywhere = pattern.starts_with("**/");
        if (anywhere) pattern.remove_prefix(3);
        while (pattern.starts_with('/')) pattern.remove_prefix(1);
        if (pattern.empty() || pattern.find('/') != std::string_view::npos) continue;
        (anywhere ? walked.excluded_anywhere : walked.excluded_top).emplace_back(pattern);
      }
    }
  }
  if (walked.names.empty()) return std::nullopt;
  return walked;
}

std::string without_comments(std::string_view script) {
  std::string code(script);
  for (std::size_t at = 0; at < code.size(); ++at) {
    const char c = code[at];
    if (c == '\'' || c == '"') {
      const std::size_t close = code.find_first_of(c == '"' ? "\"\n" : "'\n", at + 1);
      if (close == std::string::npos) break;
      at = close;
    } else if (c == '/' && at + 1 < code.size() && (code[at + 1] == '/' || code[at + 1] == '*')) {
      const bool line = code[at + 1] == '/';
      std::size_t end = line ? code.find('\n', at) : code.find("*/", at + 2);
      end = end == std::string::npos ? code.size() : (line ? end : end + 2);
      for (std::size_t blank = at; blank < end; ++blank) {
        if (code[blank] != '\n') code[blank] = ' ';
      }
      at = end - 1;
    }
  }
  return code;
}

std::vector<std::string> included_builds(std::string_view written) {
  static const support::Regex include_build = fixed_regex(R"(\bincludeBuild\s*\(?\s*["']([^"']+)["'])");
  static const support::Regex plugin_management = fixed_regex(R"(\bpluginManagement\s*\{)");
  const std::string settings = without_comments(written);
  const std::vector<std::pair<std::size_t, std::size_t>> plugins = blocks_of(plugin_management, settings);
  std::vector<std::string> builds;
  for (const support::Captures& match : include_build.find_all(settings)) {
    const bool for_plugins = std::any_of(plugins.begin(), plugins.end(), [&](const auto& block) {
      return match.start() >= block.first && match.start() < block.second;
    });
    if (!for_plugins) builds.emplace_back(match.group(1).value_or(""));
  }
  return builds;
}

std::optional<stdfs::path> find_gradle_build_file(const stdfs::path& directory, const support::TreeListing& listing) {
  for (std::string_view name : {"build.gradle.kts", "build.gradle"}) {
    if (stdfs::path script = directory / name; listing.exists(script)) return script;
  }
  const std::optional<std::string_view> name = paths::file_name(directory.native());
  if (name && text::is_valid_utf8(*name)) {
    for (std::string_view extension : {".gradle.kts", ".gradle"}) {
      if (stdfs::path script = directory / (std::string(*name) + std::string(extension)); listing.exists(script)) {
        return script;
      }
    }
  }
  if (!listing.is_directory(directory)) return std::nullopt;
  std::optional<stdfs::path> only;
  const support::DirectoryListing entries = listing.list(directory);
  for (const support::ListedEntry& entry : entries->entries) {
    const std::string_view file = entry.name;
    if (entry.is_directory() || !(file.ends_with(".gradle") || file.ends_with(".gradle.kts"))) continue;
    if (file == "settings.gradle" || file == "settings.gradle.kts") continue;
    if (only) return std::nullopt;
    only = directory / std::string(file);
  }
  return only;
}

GradleProjectNames gradle_project_names(const stdfs::path& root, const std::vector<core::BuildingBlock>& modules,
                                        const support::TreeListing& listing) {
  static const support::Regex substitution = fixed_regex(
      R"re(\bsubstitute\s*\(\s*module\s*\(\s*["']([^"':$]+:[^"':$]+)["']\s*\)\s*\)\s*\.\s*(?:using|with)\s*\(\s*project\s*\(\s*["']([^"'$]+)["'])re");
  GradleProjectNames names;
  const std::optional<stdfs::path> settings = settings_script(root, listing);
  if (!settings) return names;
  Result<std::string> read = read_build_file(*settings, root);
  if (!read) return names;
  const std::optional<std::string> text = followed_settings(*read);

  std::map<std::string, const core::BuildingBlock*, std::less<>> by_name;
  for (const core::BuildingBlock& module : modules) by_name.emplace(module.name, &module);
  // A project whose directory is not its path: moved, or named after its
  // own build script (spring-security-core.gradle in core).
  for (const auto& [project, written] : moved_projects(*text)) {
    const std::string directory = normal_key(written);
    if (by_name.contains(directory) && directory != project) names.renames[directory] = project;
  }
  for (const core::BuildingBlock& module : modules) {
    if (module.path.empty() || names.renames.contains(module.name)) continue;
    const stdfs::path directory = root / module.path;
    const std::optional<stdfs::path> script = find_gradle_build_file(directory, listing);
    if (!script) continue;
    const std::string file = paths::to_text(script->filename());
    std::string_view stem = file;
    stem.remove_suffix(stem.ends_with(".kts") ? std::string_view(".gradle.kts").size() : std::string_view(".gradle").size());
    const std::optional<std::string_view> last = paths::file_name(directory.native());
    if (stem != "build" && last && stem != *last) names.renames[module.name] = std::string(stem);
  }
  if (const auto renamed = children_renamed(*text)) {
    for (const core::BuildingBlock& module : modules) {
      if (module.path.empty() || module.path.find('/') != std::string::npos) continue;
      if (names.renames.contains(module.name)) continue;
      names.renames[module.name] = renamed->first + module.name + renamed->second;
    }
  }
  for (auto& [written, project] : renamed_projects(*text)) names.renames[written] = std::move(project);

  // What the included builds publish.
  static const support::Regex group = fixed_regex(R"re((?m)(?:^|[{;])\s*(?:project\.)?group\s*=\s*["']([^"'$]+)["'])re");
  static const support::Regex property_group = fixed_regex(R"re((?m)^\s*group\s*[=:]\s*(\S+))re");
  auto group_of = [&](const stdfs::path& directory) -> std::optional<std::string> {
    if (const std::optional<stdfs::path> script = find_gradle_build_file(directory, listing)) {
      if (Result<std::string> read = read_build_file(*script, root)) {
        if (const std::optional<support::Captures> match = group.find(*read)) {
          return std::string(match->group(1).value_or(""));
        }
      }
    }
    if (const stdfs::path properties = directory / "gradle.properties"; listing.exists(properties)) {
      if (Result<std::string> read = read_build_file(properties, root)) {
        if (const std::optional<support::Captures> match = property_group.find(*read)) {
          return std::string(match->group(1).value_or(""));
        }
      }
    }
    return std::nullopt;
  };
  for (const std::string& written : included_builds(*text)) {
    const stdfs::path build = root / stdfs::path(written);
    const std::string prefix = normal_key(written) + "/";
    const std::optional<std::string> build_group = group_of(build);
    for (const core::BuildingBlock& module : modules) {
      if (!module.name.starts_with(prefix)) continue;
      const std::string_view project = std::string_view(module.name).substr(prefix.size());
      std::optional<std::string> own = group_of(root / module.path);
      if (!own) own = build_group;
      if (own) names.coordinates.emplace(*own + ":" + std::string(project.substr(project.rfind('/') + 1)), module.name);
    }
    for (const support::Captures& match : substitution.find_all(*text)) {
      const std::string module = prefix + project_directory(match.group(2).value_or(""));
      if (by_name.contains(module)) names.coordinates.insert_or_assign(std::string(match.group(1).value_or("")), module);
    }
  }
  return names;
}

}  // namespace quillbarrow::scanner::jvm

namespace quillbarrow::scanner::jvm {
namespace {

namespace stdfs = std::filesystem;
namespace paths = support::paths;
namespace text = support::text;
using core::BuildingBlock;
using support::Result;

// Why the file system cannot report on `path`, none when it can.
std::optional<std::string> status_error(const stdfs::path& path, const support::TreeListing& listing) {
  if (listing.exists(path)) return std::nullopt;
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) return std::nullopt;
  return support::fs::error_message(errno);
}

void warn_skipped(const stdfs::path& directory, std::string_view reason) {
  support::log::warn("Skipping {}: {}", paths::to_text(directory), reason);
}

// The directories a build lists, each let in once: two names of one
// directory (compared by the components of the joined paths) give one
// module, and one that is missing or resolves outside the workspace is
// reported and kept out.
class ListedDirectories {
 public:
  ListedDirectories(const stdfs::path& root, const support::TreeListing& listing)
      : root_(root), listing_(listing), boundary_(root) {}

  // What admitting a listed directory gives: the directory, or the WARN
  // line that keeps it out (none for a directory named before).
  struct Admission {
    std::optional<stdfs::path> directory;
    std::optional<std::string> warning;
  };

  // `listed` as a build below `base` names it, the WARN line left to the
  // caller.
  Admission check(const stdfs::path& base, std::string_view listed) {
    stdfs::path joined = base / stdfs::path(listed);
    if (!seen_.insert(components_key(joined)).second) return {};
    if (std::optional<std::string> error = status_error(joined, listing_)) {
      return {std::nullopt, fmt::format("Skipping {}: {}", paths::to_text(joined), *error)};
    }
    if (boundary_.outside(joined)) {
      return {std::nullopt, fmt::format("Skipping {} outside the workspace root", paths::to_text(joined))};
    }
    return {std::move(joined), std::nullopt};
  }

  std::optional<stdfs::path> admit(const stdfs::path& base, std::string_view listed) {
    Admission admission = check(base, listed);
    if (admission.warning) support::log::write(support::log::Level::Warn, *admission.warning);
    return std::move(admission.directory);
  }

  // Whether the build named `directory` (spelled as joined to the root).
  bool named(const stdfs::path& directory) const { return seen_.contains(components_key(directory)); }
  // Whether the build listed the root itself (as "." or the like).
  bool listed_root() const { return named(root_); }

  // Whether an admitted directory is met for the first time where it really
  // lies (links resolved): so two spellings of one directory ("a/../b" and
  // "b") are one, and poms listing each other end.
  bool first_visit(const stdfs::path& directory) {
    const std::optional<std::string> place = boundary_.below(directory);
    return place && places_.insert(*place).second;
  }

 private:
  const stdfs::path& root_;
  const support::TreeListing& listing_;
  RootBoundary boundary_;
  std::set<std::string, std::less<>> seen_;
  std::set<std::string, std::less<>> places_;
};

bool has_root_build_script(const stdfs::path& root, const support::TreeListing& listing) {
  return listing.exists(root / "build.gradle.kts") || listing.exists(root / "build.gradle");
}

Result<std::vector<FoundModule>> single_module(Result<FoundModule> module) {
  if (!module) return module.take_error();
  std::vector<FoundModule> modules;
  modules.push_back(std::move(module).value());
  return modules;
}

bool has_name(const std::vector<FoundModule>& modules, std::string_view name) {
  return std::any_of(modules.begin(), modules.end(),
                     [&](const FoundModule& module) { return module.block.name == name; });
}

// How discovery reads a Gradle module directory: whole, or with its build
// script left unparsed.
using ReadModule = std::function<Result<FoundModule>(const stdfs::path& directory)>;

// Build scripts are not run, so projects a settings script includes by code
// (a loop over directories) are never known: the directories below the root
// that hold a build script no include names are told in one WARN line, so a
// partial scan does not pass for a whole one. buildSrc and the builds that
// includeBuild names are builds of their own and are not looked into, and
// neither is anything deeper than a module directory can be found (which
// spares the walk the source trees below the modules). A directory with a
// settings script of its own that no include names is a separate build
// (a sample, a plugin's test fixture): it is not looked into either, and
// only named. Where the settings script walks a file tree for build
// scripts, a build script is what that walk takes.
class UnincludedScripts {
 public:
  UnincludedScripts(const stdfs::path& root, std::string_view script, const ListedDirectories& listed,
                    const support::TreeListing& listing, std::optional<WalkedScripts> walked)
      : root_(root), listed_(listed), listing_(listing), walked_(std::move(walked)) {
    static const support::Regex include_build = fixed_regex(R"(includeBuild\s*\(?\s*["']([^"']+)["'])");
    const std::string code = without_comments(script);
    for (const support::Captures& match : include_build.find_all(code)) {
      add_other_build(root / stdfs::path(std::string(match.group(1).value_or(""))));
    }
  }

  // A build of its own that is not looked into.
  void add_other_build(const stdfs::path& build) {
    other_builds_.insert(components_key(build));
    const std::vector<paths::Component> parts = paths::components(build.native());
    if (!parts.empty() && parts.back().kind == paths::ComponentKind::Normal) other_names_.emplace(parts.back().piece);
  }

  // The directories from the workspace's listings alone; none where they
  // cannot answer as the walk would. Reads only (but the separate builds
  // it notes), so it may run beside other work.
  std::optional<NameSet> from_listings(const support::TreeListing& listing) const {
    NameSet unincluded;
    separate_.clear();
    ListedWalkOptions options;
    options.max_depth = kModuleSearchDepth + 1;
    options.prune = [&](const ListedVisit& visit) {
      if (!visit.is_walked_directory()) return false;
      if (other_names_.contains(visit.name()) && other_builds_.contains(components_key(stdfs::path(visit.path)))) {
        return true;
      }
      return left_out(visit.name(), visit.depth) || separate(stdfs::path(visit.path));
    };
    const bool answered = walk_listed(root_, listing, options, [&](const ListedVisit& visit) {
      // Most entries are other files: their names rule them out before any
      // path is made.
      if (visit.depth < 2 || visit.is_walked_directory() || !is_build_script(visit.name())) return;
      take(stdfs::path(visit.path), unincluded);
    });
    if (!answered) return std::nullopt;
    return unincluded;
  }

  // The directories by the walk, which reports a directory it cannot list
  // to ScanConfig::unreadable.
  NameSet by_walk(const ScanConfig& config) const {
    separate_.clear();
    support::WalkOptions options;
    options.max_depth = kModuleSearchDepth + 1;
    options.on_unlistable = unlistable_reporter(config);
    options.listing = config.listing.get();
    options.prune = [&](const support::WalkEntry& entry) {
      if (!entry.is_directory()) return false;
      if (other_builds_.contains(components_key(entry.path))) return true;
      return left_out(listed_name(entry.path), entry.depth) || separate(entry.path);
    };
    NameSet unincluded;
    for (support::Walker walker = walk_unexcluded(root_, std::move(options)); auto next = walker.next();) {
      if (!next->ok()) continue;
      const support::WalkEntry& entry = next->value();
      if (entry.depth >= 2 && !entry.is_directory()) take(entry.path, unincluded);
    }
    return unincluded;
  }

  // The separate builds the last search met, by path relative to the root.
  const NameSet& separate_builds() const { return separate_; }

 private:
  bool is_build_script(std::string_view name) const {
    if (!walked_) return name == "build.gradle.kts" || name == "build.gradle";
    if (name == "settings.gradle" || name == "settings.gradle.kts") return false;
    return std::any_of(walked_->names.begin(), walked_->names.end(),
                       [&](const std::string& pattern) { return text::matches_wildcards(pattern, name); });
  }

  // Whether the file-tree walk of the settings script leaves the directory
  // `name` at `depth` (1 for the root's entries) out.
  bool left_out(std::string_view name, std::size_t depth) const {
    if (!walked_) return false;
    const auto matches = [&](const std::string& pattern) { return text::matches_wildcards(pattern, name); };
    return std::any_of(walked_->excluded_anywhere.begin(), walked_->excluded_anywhere.end(), matches) ||
           (depth == 1 && std::any_of(walked_->excluded_top.begin(), walked_->excluded_top.end(), matches));
  }

  bool separate(const stdfs::path& directory) const {
    if (listed_.named(directory)) return false;
    if (!listing_.exists(directory / "settings.gradle.kts") && !listing_.exists(directory / "settings.gradle")) {
      return false;
    }
    separate_.insert(module_key(directory, root_));
    return true;
  }

  void take(const stdfs::path& script_path, NameSet& unincluded) const {
    if (!is_build_script(listed_name(script_path))) return;
    const stdfs::path directory = script_path.parent_path();
    if (!listed_.named(directory)) unincluded.insert(module_key(directory, root_));
  }

  const stdfs::path& root_;
  const ListedDirectories& listed_;
  const support::TreeListing& listing_;
  std::optional<WalkedScripts> walked_;
  std::set<std::string, std::less<>> other_builds_ = {components_key(root_ / "buildSrc")};
  // The last names of the other builds, so that a directory's key is made
  // only for a directory that may be one of them.
  std::set<std::string, std::less<>> other_names_ = {"buildSrc"};
  mutable NameSet separate_;
};

// "{first three}, …" of a listing in byte order.
std::string first_three(const NameSet& names) {
  std::string shown;
  std::size_t count = 0;
  for (const std::string& name : names) {
    if (count == 3) {
      shown += ", …";
      break;
    }
    shown += (count++ == 0 ? "" : ", ") + name;
  }
  return shown;
}

void tell_separate_builds(const stdfs::path& settings, const NameSet& builds) {
  if (builds.empty()) return;
  support::log::info("{} directories hold Gradle builds of their own, not included by {}: {}", builds.size(),
                     paths::to_text(settings), first_three(builds));
}

void warn_unincluded_scripts(const stdfs::path& settings, const NameSet& unincluded) {
  if (unincluded.empty()) return;
  support::log::warn("{} directories with a Gradle build script are not included by {}: {}", unincluded.size(),
                     paths::to_text(settings), first_three(unincluded));
}

Result<std::vector<FoundModule>> read_gradle_build(const stdfs::path& root, const stdfs::path& settings,
                                                   bool kotlin_dsl, const DiscoveryRules& rules,
                                                   const ScanConfig& config, const ReadModule& read_module) {
  Result<std::string> written = read_build_file(settings, root);
  if (!written) return written.take_error();
  const std::optional<std::string> script = followed_settings(*written);
  const SettingsIncludes includes = rules.included_projects(*script, kotlin_dsl, settings);
  const support::TreeListing& listing = *config.listing;
  const bool root_script = has_root_build_script(root, listing);
  ListedDirectories listed(root, listing);
  std::vector<ListedDirectories::Admission> admitted;
  // The root build's project path of each admission ("" for others).
  std::vector<std::string> admitted_projects;
  const std::map<std::string, std::string, std::less<>> renames = renamed_projects(*script);
  // The projects of one settings script, each where it moves them.
  auto admit_projects = [&](const stdfs::path& base, std::string_view text, const std::vector<GradleModule>& included) {
    const bool own = &base == &root;
    const std::map<std::string, std::string, std::less<>> moves = moved_projects(text);
    // A move may name a project by the name a rename of all children gave it.
    const auto renamed = moves.empty() ? std::nullopt : children_renamed(text);
    for (const GradleModule& include : included) {
      if (is_glob(include.path)) continue;
      const std::string project = project_directory(include.path);
      auto moved = moves.find(project);
      if (moved == moves.end() && renamed && project.find('/') == std::string::npos) {
        moved = moves.find(renamed->first + project + renamed->second);
      }
      // Spelt from the root, so that a project two builds name is one.
      const std::string below = module_key(base, root);
      const std::string written = moved == moves.end() ? project : moved->second;
      admitted.push_back(listed.check(root, normal_key(below.empty() ? written : below + "/" + written)));
      const auto renamed_to = own ? renames.find(project) : renames.end();
      admitted_projects.push_back(!own ? std::string() : renamed_to == renames.end() ? project : renamed_to->second);
    }
  };
  admit_projects(root, *script, includes.projects);
  // The builds includeBuild makes part of this one: their projects (and
  // their roots, when these hold sources) are modules too.
  std::vector<stdfs::path> composite;
  {
    std::set<std::string, std::less<>> seen;
    std::vector<std::pair<stdfs::path, std::string>> pending;
    for (std::string& written : included_builds(*script)) pending.emplace_back(root, std::move(written));
    const RootBoundary boundary(root);
    while (!pending.empty()) {
      auto [base, written] = std::move(pending.front());
      pending.erase(pending.begin());
      const stdfs::path build = base / stdfs::path(written);
      if (!seen.insert(components_key(build)).second) continue;
      if (std::optional<std::string> error = status_error(build, listing)) {
        warn_skipped(build, *error);
        continue;
      }
      if (boundary.outside(build)) {
        support::log::warn("Skipping {} outside the workspace root", paths::to_text(build));
        continue;
      }
      composite.push_back(build);
      const std::optional<stdfs::path> own = settings_script(build, listing);
      if (!own) {
        if (rules.has_source_code(build, listing)) {
          admitted.push_back(listed.check(base, written));
          admitted_projects.emplace_back();
        }
        continue;
      }
      Result<std::string> text = read_build_file(*own, root);
      if (!text) {
        warn_skipped(build, text.error().message);
        continue;
      }
      admit_projects(build, *text, rules.included_projects(*text, own->extension() == ".kts", *own).projects);
      if (has_root_build_script(build, listing) && rules.has_source_code(build, listing)) {
        admitted.push_back(listed.check(base, written));
        admitted_projects.emplace_back();
      }
      for (std::string& nested : included_builds(*text)) pending.emplace_back(build, std::move(nested));
    }
  }
  UnincludedScripts scripts(root, *script, listed, listing,
                            includes.by_code ? walked_scripts(*script) : std::nullopt);
  for (const stdfs::path& build : composite) scripts.add_other_build(build);
  // A script that includes projects by code includes the directories with a
  // build script that no include names, as far as can be told without
  // running it; they are found before the reads, to be read with them.
  std::optional<NameSet> unincluded;
  if (includes.by_code) {
    unincluded = scripts.from_listings(listing);
    if (!unincluded) unincluded = scripts.by_walk(config);
    for (const std::string& directory : *unincluded) {
      admitted.push_back(listed.check(root, directory));
      admitted_projects.emplace_back();
    }
  }
  auto tell_unincluded = [&] {
    if (!includes.by_code) {
      const NameSet found = unincluded ? std::move(*unincluded) : scripts.by_walk(config);
      tell_separate_builds(settings, scripts.separate_builds());
      warn_unincluded_scripts(settings, found);
      return;
    }
    tell_separate_builds(settings, scripts.separate_builds());
    if (!unincluded->empty()) {
      support::log::info("{} directories with a Gradle build script taken as modules: {} includes projects by code",
                         unincluded->size(), paths::to_text(settings));
    }
  };
  if (admitted.empty()) {
    if (!includes.by_code) unincluded = scripts.from_listings(listing);
    tell_unincluded();
    if (!root_script) return std::vector<FoundModule>{};
    return single_module(read_module(root));
  }

  // The build scripts are read (and parsed, unless that is left to the
  // module scan) on the work pool; the modules and the WARN lines of those
  // left out keep the order of the includes.
  // The root's own script is read beside them whenever the root may become
  // a module, and its result dropped when a module takes the root's name.
  std::vector<const stdfs::path*> directories;
  std::vector<const std::string*> projects;
  for (std::size_t i = 0; i < admitted.size(); ++i) {
    if (!admitted[i].directory) continue;
    directories.push_back(&*admitted[i].directory);
    projects.push_back(&admitted_projects[i]);
  }
  // Gradle makes an included directory a project whether or not it holds a
  // build script; the root's script may configure a project, with a script
  // of its own or without, in a project(':x') { ... } block.
  std::optional<stdfs::path> root_script_file;
  std::map<std::string, std::string, std::less<>> configured;
  if (root_script && rules.configured_project) {
    root_script_file = find_gradle_build_file(root, listing);
    if (Result<std::string> text = read_build_file(*root_script_file, root)) configured = project_blocks(*text);
  }
  auto read_project = [&](std::size_t i) -> Result<FoundModule> {
    const stdfs::path& directory = *directories[i];
    if (!root_script_file || projects[i]->empty()) return read_module(directory);
    const auto block = configured.find(*projects[i]);
    if (listing.is_directory(directory) && !find_gradle_build_file(directory, listing)) {
      return rules.configured_project(directory, root, *root_script_file,
                                      block == configured.end() ? std::string() : block->second);
    }
    Result<FoundModule> module = read_module(directory);
    if (!module || block == configured.end()) return module;
    if (Result<FoundModule> more = rules.configured_project(directory, root, *root_script_file, block->second)) {
      std::vector<std::string> names;
      for (const core::DependencyReference& dependency : more->block.dependencies) names.push_back(dependency.package);
      add_gradle_dependencies(module->block, names);
    }
    module->facts.root_block = block->second;
    return module;
  };
  const bool root_module_wanted =
      root_script && !(rules.root_module_needs_sources && !rules.has_source_code(root, listing)) &&
      !listed.listed_root();
  if (root_module_wanted) {
    directories.push_back(&root);
    static const std::string kNoProject;
    projects.push_back(&kNoProject);
  }
  // The listings are searched for unincluded scripts beside the reads.
  tbb::task_group search;
  if (!includes.by_code) search.run([&] { unincluded = scripts.from_listings(listing); });
  std::vector<std::size_t> indices(directories.size());
  std::iota(indices.begin(), indices.end(), std::size_t{0});
  std::vector<Result<FoundModule>> read = support::pool::parallel_map(indices, read_project);
  search.wait();
  std::vector<FoundModule> modules;
  auto next_read = read.begin();
  for (ListedDirectories::Admission& admission : admitted) {
    if (admission.warning) support::log::write(support::log::Level::Warn, *admission.warning);
    if (!admission.directory) continue;
    Result<FoundModule> module = std::move(*next_read++);
    if (!module) {
      warn_skipped(*admission.directory, module.error().message);
      continue;
    }
    modules.push_back(std::move(module).value());
  }
  tell_unincluded();

  if (!root_module_wanted) return modules;
  static const support::Regex root_project = fixed_regex(R"(rootProject\.name\s*=\s*["']([^"']+)["'])");
  std::string name;
  if (const std::optional<support::Captures> match = root_project.find(*script)) {
    name = std::string(match->group(1).value_or(""));
  } else {
    name = root_directory_name(root);
  }
  if (has_name(modules, name)) return modules;
  Result<FoundModule> module = std::move(read.back());
  if (!module) {
    warn_skipped(root, module.error().message);
    return modules;
  }
  module->block.name = std::move(name);
  modules.push_back(std::move(module).value());
  return modules;
}

// The modules a pom lists for a plain build; those only an inactive profile
// lists are added to `profile_only`, as "{directory}/{name}".
std::vector<std::string> maven_module_names(std::string_view pom, const stdfs::path& directory,
                                            const stdfs::path& root, std::vector<std::string>& profile_only) {
  std::optional<Pom> parsed = parse_pom(pom);
  if (!parsed) return {};
  for (const std::string& name : parsed->profile_modules) {
    const std::string base = text::replace_all(relative_text(directory, root), "\\", "/");
    profile_only.push_back(base.empty() ? name : base + "/" + name);
  }
  return std::move(parsed->modules);
}

// The text of a Maven directory's pom.xml: "No pom.xml found at {directory}"
// without one, else the read error, if any.
Result<std::string> read_pom(const stdfs::path& directory, const stdfs::path& root,
                             const support::TreeListing& listing) {
  const stdfs::path pom = directory / "pom.xml";
  if (!listing.exists(pom)) return support::fail("No pom.xml found at {}", paths::to_text(directory));
  return read_build_file(pom, root);
}

// The module of a Maven directory from its pom.xml's text: named by its
// artifactId at the root, its project/dependencies as "group:artifact" (the
// groups interpolated where the pom itself says how).
BuildingBlock maven_module(const stdfs::path& directory, const stdfs::path& root, std::string_view pom,
                           core::Language language) {
  const std::optional<Pom> parsed = parse_pom(pom);
  std::string name = parsed && !parsed->artifact.empty() ? parsed->artifact : root_directory_name(directory);
  BuildingBlock module = module_block(directory, root, std::move(name), language);
  if (!parsed) return module;
  const PomArtifacts own = pom_artifacts(pom);
  std::set<std::string, std::less<>> taken;
  for (const PomDependency& dependency : parsed->dependencies) {
    const std::string group = interpolate(dependency.group, [&](std::string_view property) {
      return pom_property(own, property);
    });
    const std::string_view artifact = dependency.artifact;
    if (group.empty() || artifact.empty()) continue;
    if (group == "org.springframework.boot" && artifact.find("starter-parent") != std::string_view::npos) continue;
    std::string coordinates = group + ":" + std::string(artifact);
    if (!taken.insert(coordinates).second) continue;
    module.dependencies.push_back(core::DependencyReference::external(coordinates, coordinates));
  }
  return module;
}

// The modules of a Maven build as its reactor meets them: the root pom's
// modules in its order, and in place of each the modules its own pom lists,
// to any depth. A module with sources is listed; one without (an aggregator
// of further modules, a bill of materials, an assembly) only for its
// dependencies. Each pom is read once.
Result<std::vector<FoundModule>> read_maven_build(const stdfs::path& root, const stdfs::path& pom,
                                                  const DiscoveryRules& rules, const support::TreeListing& listing) {
  const core::Language language = rules.language;
  Result<std::string> text = read_build_file(pom, root);
  if (!text) return text.take_error();
  std::vector<std::string> profile_only;
  std::vector<std::string> names = maven_module_names(*text, root, root, profile_only);
  std::vector<FoundModule> modules;
  if (names.empty()) {
    if (rules.has_source_code(root, listing)) modules.push_back(FoundModule{maven_module(root, root, *text, language)});
    return modules;
  }

  ListedDirectories listed(root, listing);
  listed.first_visit(root);
  // Depth first without recursion: the modules still to visit, each with the
  // directory of the pom naming it, the next on top.
  std::vector<std::pair<stdfs::path, std::string>> pending;
  auto push_all = [&](const stdfs::path& base, std::vector<std::string> listed_names) {
    for (auto name = listed_names.rbegin(); name != listed_names.rend(); ++name) {
      pending.emplace_back(base, std::move(*name));
    }
  };
  push_all(root, std::move(names));
  while (!pending.empty()) {
    auto [base, name] = std::move(pending.back());
    pending.pop_back();
    const std::optional<stdfs::path> directory = listed.admit(base, name);
    if (!directory || !listed.first_visit(*directory)) continue;
    Result<std::string> content = read_pom(*directory, root, listing);
    if (!content) {
      warn_skipped(*directory, content.error().message);
      continue;
    }
    modules.push_back(FoundModule{maven_module(*directory, root, *content, language),
                                  ModuleFacts{std::nullopt, !rules.has_source_code(*directory, listing), {}}});
    push_all(*directory, maven_module_names(*content, *directory, root, profile_only));
  }
  if (!profile_only.empty()) {
    std::sort(profile_only.begin(), profile_only.end());
    profile_only.erase(std::unique(profile_only.begin(), profile_only.end()), profile_only.end());
    support::log::info("{} Maven modules only a profile lists are left out (a plain build activates none of "
                       "their profiles): {}",
                       profile_only.size(), text::join(profile_only, ", "));
  }

  // The root is met only here, however a pom lists it.
  if (!rules.has_source_code(root, listing)) return modules;
  BuildingBlock module = maven_module(root, root, *text, language);
  const bool taken = std::any_of(modules.begin(), modules.end(), [&](const FoundModule& one) {
    return !one.facts.for_dependencies_only && one.block.name == module.name;
  });
  if (!taken) modules.push_back(FoundModule{std::move(module)});
  return modules;
}

}  // namespace

bool names_tests(std::string_view configuration) {
  return configuration.find("test") != std::string_view::npos || configuration.find("Test") != std::string_view::npos;
}

std::optional<std::string> cut_coordinates(std::string_view written) {
  const std::vector<std::string_view> pieces = text::split(written, ":");
  if (pieces.size() < 2) return std::nullopt;
  return std::string(pieces[0]) + ":" + std::string(pieces[1]);
}

const std::string& dependency_name(const GradleDependency& dependency) {
  if (const auto* project = std::get_if<ProjectDependency>(&dependency)) return project->module_path;
  return std::get<ExternalDependency>(dependency).coordinates;
}

support::Regex fixed_regex(std::string_view pattern) {
  Result<support::Regex> compiled = support::Regex::compile(pattern);
  if (!compiled) {
    std::fprintf(stderr, "invalid pattern %.*s: %s\n", static_cast<int>(pattern.size()), pattern.data(),
                 compiled.error().message.c_str());
    std::abort();
  }
  return std::move(compiled).value();
}

Result<std::string> read_build_file(const stdfs::path& file, const stdfs::path& root) {
  return read_workspace_file(file, RootBoundary(root));
}

std::string root_directory_name(const stdfs::path& root) {
  const std::optional<std::string_view> name = paths::file_name(root.native());
  if (name && text::is_valid_utf8(*name)) return std::string(*name);
  return "root";
}

BuildingBlock module_block(const stdfs::path& directory, const stdfs::path& root, std::string root_name,
                           core::Language language) {
  std::string relative = relative_text(directory, root);
  if (relative.empty()) {
    return BuildingBlock::with_path(std::move(root_name), "", core::BuildingBlockKind::Module, language);
  }
  std::string name = text::replace_all(relative, "\\", "/");
  return BuildingBlock::with_path(std::move(name), std::move(relative), core::BuildingBlockKind::Module, language);
}

BuildingBlock gradle_module_block(const stdfs::path& directory, const stdfs::path& root, core::Language language,
                                  const std::vector<std::string>& dependencies) {
  BuildingBlock module = module_block(directory, root, root_directory_name(directory), language);
  add_gradle_dependencies(module, dependencies);
  return module;
}

void add_gradle_dependencies(BuildingBlock& module, const std::vector<std::string>& dependencies) {
  std::set<std::string, std::less<>> taken;
  for (const core::DependencyReference& held : module.dependencies) taken.insert(held.package);
  for (const std::string& dependency : dependencies) {
    if (taken.insert(dependency).second) {
      module.dependencies.push_back(core::DependencyReference::external(dependency, dependency));
    }
  }
}

std::optional<std::string> pom_property(const PomArtifacts& artifacts, std::string_view name) {
  if (name == "project.groupId" || name == "pom.groupId") return artifacts.group;
  if (name == "project.parent.groupId") return artifacts.parent_group;
  if (name == "project.artifactId") return artifacts.artifact;
  if (name == "project.version" || name == "pom.version") return artifacts.version;
  if (const auto found = artifacts.properties.find(name); found != artifacts.properties.end()) return found->second;
  return std::nullopt;
}

PomArtifacts pom_artifacts(std::string_view pom) {
  const std::optional<Pom> parsed = parse_pom(pom);
  if (!parsed) return {};
  PomArtifacts artifacts;
  artifacts.artifact = parsed->artifact;
  artifacts.group = parsed->effective_group();
  for (const PomDependency& dependency : parsed->dependencies) {
    if (dependency.artifact.empty()) continue;
    const bool test = dependency.scope == "test";
    (test ? artifacts.test_dependencies : artifacts.dependencies).push_back(dependency.artifact);
    artifacts.declared.push_back(DeclaredArtifact{dependency.group, dependency.artifact, dependency.line, test,
                                                  dependency.test_jar(), {}});
  }
  artifacts.properties = parsed->properties;
  artifacts.parent_group = parsed->parent_group;
  artifacts.version = parsed->version.empty() ? parsed->parent_version : parsed->version;
  return artifacts;
}

Result<BuildingBlock> read_maven_module_from_path(const stdfs::path& directory, const stdfs::path& root,
                                                  core::Language language) {
  Result<std::string> content = read_pom(directory, root, *support::TreeListing::none());
  if (!content) return content.take_error();
  return maven_module(directory, root, *content, language);
}

namespace {

bool is_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

bool is_list_call(std::string_view name) {
  return name == "listOf" || name == "arrayOf" || name == "setOf" || name == "mutableListOf";
}

// How far the arguments at the start of `rest` reach when they are paths
// written out, none when they are anything else: after "include("
// (`parenthesised`) they end at its ")", after "include " at the end of the
// line, a ";" or a "}".
std::optional<std::size_t> written_out_arguments(std::string_view rest, bool parenthesised) {
  int open = parenthesised ? 1 : 0;  // the "(" still open: the include's and its lists'
  std::size_t at = 0;
  while (at < rest.size()) {
    const char c = rest[at];
    if (c == '\'' || c == '"') {
      const std::size_t end = rest.find(c, at + 1);
      if (end == std::string_view::npos) return rest.size();
      if (c == '"' && rest.substr(at, end - at).find('$') != std::string_view::npos) return std::nullopt;
      at = end + 1;
    } else if (c == ',' || c == ' ' || c == '\t' || c == '\r') {
      ++at;
    } else if (c == '\n' || c == ';' || c == '}') {
      if (open == 0) return at;
      ++at;
    } else if (rest.substr(at).starts_with("//")) {
      at = std::min(rest.find('\n', at), rest.size());
    } else if (c == ')') {
      ++at;
      if (--open <= 0) return at;
    } else if (is_name_character(c) && !(c >= '0' && c <= '9')) {
      std::size_t end = at;
      while (end < rest.size() && is_name_character(rest[end])) ++end;
      const std::string_view name = rest.substr(at, end - at);
      while (end < rest.size() && (rest[end] == ' ' || rest[end] == '\t')) ++end;
      if (!is_list_call(name) || end == rest.size() || rest[end] != '(') return std::nullopt;
      ++open;
      at = end + 1;
    } else {
      return std::nullopt;
    }
  }
  return rest.size();
}

}  // namespace

bool includes_by_code(std::string_view content) {
  constexpr std::string_view kInclude = "include";
  // Each byte is looked at a bounded number of times: the search goes on
  // after the arguments read, and the start of the line is carried along.
  std::size_t line_start = 0;
  std::size_t passed = 0;  // where line_start was last brought up to date
  for (std::size_t at = content.find(kInclude); at != std::string_view::npos; at = content.find(kInclude, at)) {
    const std::size_t newline = content.substr(passed, at - passed).rfind('\n');
    if (newline != std::string_view::npos) line_start = passed + newline + 1;
    passed = at;
    const std::size_t after = at + kInclude.size();
    if ((at > 0 && is_name_character(content[at - 1])) || (after < content.size() && is_name_character(content[after]))) {
      at = after;
      continue;
    }
    const std::string_view before = text::trim(content.substr(line_start, at - line_start));
    std::size_t start = after;
    while (start < content.size() && (content[start] == ' ' || content[start] == '\t')) ++start;
    std::optional<std::size_t> read = 0;
    if (before.starts_with("//") || before.starts_with("*") || before.starts_with("/*")) {
      read = 0;
    } else if (start < content.size() && content[start] == '(') {
      ++start;
      read = written_out_arguments(content.substr(start), true);
    } else if (before.empty() && start > after) {
      read = written_out_arguments(content.substr(start), false);
    }
    if (!read) return true;
    at = std::max(after, start + *read);
  }
  return false;
}

namespace {

Result<std::vector<FoundModule>> find_modules(const stdfs::path& root, const DiscoveryRules& rules,
                                              const ScanConfig& config, const ReadModule& read_module) {
  const support::TreeListing& listing = *config.listing;
  if (const stdfs::path kts = root / "settings.gradle.kts"; listing.exists(kts)) {
    return read_gradle_build(root, kts, true, rules, config, read_module);
  }
  if (const stdfs::path groovy = root / "settings.gradle"; listing.exists(groovy)) {
    return read_gradle_build(root, groovy, false, rules, config, read_module);
  }
  if (const stdfs::path pom = root / "pom.xml"; listing.exists(pom)) {
    return read_maven_build(root, pom, rules, listing);
  }
  if (has_root_build_script(root, listing)) return single_module(read_module(root));
  return support::fail("No settings.gradle.kts, settings.gradle, build.gradle.kts, or pom.xml found at {}",
                       paths::to_text(root));
}

// Reads a Gradle module whole.
ReadModule whole_modules(const stdfs::path& root, const DiscoveryRules& rules, const ScanConfig& config) {
  return [&root, &rules, &config](const stdfs::path& directory) {
    Result<BuildingBlock> module = rules.read_gradle_module(directory, root, *config.listing);
    if (!module) return Result<FoundModule>(module.take_error());
    return Result<FoundModule>(FoundModule{std::move(module).value()});
  };
}

}  // namespace

Result<std::vector<BuildingBlock>> read_workspace(const stdfs::path& root, const DiscoveryRules& rules,
                                                  const ScanConfig& config) {
  Result<std::vector<FoundModule>> found = find_modules(root, rules, config, whole_modules(root, rules, config));
  if (!found) return found.take_error();
  std::erase_if(*found, [](const FoundModule& one) { return one.facts.for_dependencies_only; });
  return blocks_of(std::move(*found));
}

Result<std::vector<FoundModule>> find_workspace_modules(const stdfs::path& root, const DiscoveryRules& rules,
                                                        const ScanConfig& config) {
  // The scripts of projects the root configures are kept either way: the
  // module scan reads its facts from them.
  if (!rules.read_gradle_script) return find_modules(root, rules, config, whole_modules(root, rules, config));
  return find_modules(root, rules, config, [&](const stdfs::path& directory) {
    return rules.read_gradle_script(directory, root, *config.listing);
  });
}

}  // namespace quillbarrow::scanner::jvm
