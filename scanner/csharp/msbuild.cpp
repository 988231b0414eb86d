#include "scanner/csharp/msbuild.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

#include "scanner/csharp/conditional.h"
#include "support/paths.h"
#include "support/regex.h"
#include "support/text.h"

namespace quillbarrow::scanner::csharp::msbuild {

namespace stdfs = std::filesystem;
namespace paths = support::paths;
namespace text = support::text;

namespace {

#define QB_PATTERN(name, pattern)                          \
  const support::Regex& name() {                           \
    static const support::Regex regex = fixed_regex(pattern); \
    return regex;                                          \
  }

// Comments, and targets (their items are made when the target runs).
QB_PATTERN(comment_pattern, R"re((?s)<!--.*?-->)re")
QB_PATTERN(target_pattern, R"re((?s)<Target\b.*?</Target\s*>)re")
// A property group's attributes and body, a Compile element's attributes,
// or an Import's.
QB_PATTERN(element_pattern,
           R"re((?s)<PropertyGroup\b([^>]*?)(?:/>|>(.*?)</PropertyGroup\s*>)|<Compile\b([^>]*?)/?>|<Import\b([^>]*?)/?>)re")
// One property of a group: name, attributes, value.
QB_PATTERN(property_pattern, R"re((?s)<([A-Za-z_][A-Za-z0-9_.-]*)\b([^>]*?)>([^<]*)</\1\s*>)re")
QB_PATTERN(attribute_pattern, R"re(([A-Za-z_][A-Za-z0-9_.-]*)\s*=\s*(?:"([^"]*)"|'([^']*)'))re")
// A condition that only gives a property its default: '$(Name)' == ''.
QB_PATTERN(default_condition_pattern, R"re(^\s*'\$\(([A-Za-z_][A-Za-z0-9_.-]*)\)'\s*==\s*''\s*$)re")

#undef QB_PATTERN

std::string lower(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// `text` without the matches of `regex`.
std::string without_matches(std::string_view text, const support::Regex& regex) {
  std::string out;
  std::size_t at = 0;
  for (const support::Captures& match : regex.find_all(text)) {
    const std::size_t start = static_cast<std::size_t>(match.text().data() - text.data());
    out.append(text.substr(at, start - at));
    at = start + match.text().size();
  }
  out.append(text.substr(at));
  return out;
}

std::string clean(std::string_view text) {
  return without_matches(without_matches(text, comment_pattern()), target_pattern());
}

std::string with_trailing_slash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

bool has_wildcard(std::string_view path) { return path.find_first_of("*?") != std::string_view::npos; }

// Properties by lower-case name; none marks one set to something this
// reading cannot work out.
using Properties = std::map<std::string, std::optional<std::string>, std::less<>>;

// What a property expansion sees: the properties so far, the file being
// read, and the disk below the root for the functions that search upwards.
struct Scope {
  const Properties& properties;
  std::string_view this_file;  // absolute, normal
  std::string_view this_dir;   // absolute, normal, with a trailing "/"
  std::string_view root;       // absolute, normal
  const support::TreeListing& listing;
};

std::optional<std::string> expand(std::string_view value, const Scope& scope);

// The arguments of a property function call, each expanded and unquoted.
std::optional<std::vector<std::string>> arguments(std::string_view list, const Scope& scope) {
  std::vector<std::string> out;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    const char c = i < list.size() ? list[i] : ',';
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c != ',' || depth != 0) continue;
    std::string_view argument = text::trim(list.substr(start, i - start));
    if (argument.size() >= 2 && (argument.front() == '\'' || argument.front() == '"') &&
        argument.back() == argument.front()) {
      argument = argument.substr(1, argument.size() - 2);
    }
    std::optional<std::string> expanded = expand(argument, scope);
    if (!expanded) return std::nullopt;
    out.push_back(std::move(*expanded));
    start = i + 1;
  }
  return out;
}

// The directory, from `start` upwards but not above the root, holding a file
// `name`; none when there is none below the root.
std::optional<std::string> directory_above(std::string_view name, std::string_view start, const Scope& scope) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  for (std::string directory = normal_path(start, scope.this_dir);;) {
    if (!paths::relative_to(directory, scope.root)) return std::nullopt;
    if (scope.listing.is_file(stdfs::path(directory) / std::string(name))) return directory;
    const std::size_t slash = directory.rfind('/');
    if (slash == std::string::npos || directory == scope.root) return std::nullopt;
    directory = slash == 0 ? std::string("/") : directory.substr(0, slash);
  }
}

// The path functions of MSBuild: NormalizeDirectory and NormalizePath join
// their arguments (the first ends in a separator for a directory),
// EnsureTrailingSlash adds one; GetPathOfFileAbove and
// GetDirectoryNameOfFileAbove search upwards from a directory. Of the .NET
// path class, Combine.
std::optional<std::string> call(std::string_view call_text, const Scope& scope) {
  static constexpr std::string_view kMsBuild = "[MSBuild]::";
  static constexpr std::string_view kPath = "[System.IO.Path]::";
  const bool path_class = call_text.starts_with(kPath);
  if (!path_class && !call_text.starts_with(kMsBuild)) return std::nullopt;
  call_text.remove_prefix(path_class ? kPath.size() : kMsBuild.size());
  const std::size_t open = call_text.find('(');
  if (open == std::string_view::npos || call_text.back() != ')') return std::nullopt;
  const std::string_view function = call_text.substr(0, open);
  std::optional<std::vector<std::string>> args =
      arguments(call_text.substr(open + 1, call_text.size() - open - 2), scope);
  if (!args || args->empty()) return std::nullopt;
  if (path_class) {
    if (function != "Combine") return std::nullopt;
    // A rooted argument starts the path afresh.
    std::string combined;
    for (const std::string& argument : *args) {
      const std::string slashed = text::replace_all(argument, "\\", "/");
      if (slashed.empty()) continue;
      combined = combined.empty() || slashed.starts_with('/') ? slashed : with_trailing_slash(combined) + slashed;
    }
    return combined;
  }
  if (function == "GetPathOfFileAbove") {
    const std::string_view start = args->size() > 1 ? std::string_view((*args)[1]) : scope.this_dir;
    std::optional<std::string> directory = directory_above(text::trim((*args)[0]), start, scope);
    if (!directory) return std::nullopt;
    return with_trailing_slash(std::move(*directory)) + std::string(text::trim((*args)[0]));
  }
  if (function == "GetDirectoryNameOfFileAbove") {
    if (args->size() != 2) return std::nullopt;
    return directory_above(text::trim((*args)[1]), (*args)[0], scope);
  }
  std::string joined;
  for (const std::string& argument : *args) {
    if (argument.empty()) continue;
    joined = joined.empty() ? argument : with_trailing_slash(joined) + argument;
  }
  if (function == "NormalizeDirectory" || function == "EnsureTrailingSlash") return with_trailing_slash(joined);
  if (function == "NormalizePath") return joined;
  return std::nullopt;
}

// The properties MSBuild gives every file it reads.
std::optional<std::string> reserved(std::string_view lowered, const Scope& scope) {
  if (lowered == "msbuildthisfiledirectory") return std::string(scope.this_dir);
  if (lowered == "msbuildthisfilefullpath") return std::string(scope.this_file);
  if (lowered == "msbuildthisfile") {
    const std::size_t slash = scope.this_file.rfind('/');
    return std::string(slash == std::string_view::npos ? scope.this_file : scope.this_file.substr(slash + 1));
  }
  return std::nullopt;
}

// `value` with $(Name) and the path functions put in; none when it needs a
// property or function this reading does not know.
std::optional<std::string> expand(std::string_view value, const Scope& scope) {
  std::string out;
  std::size_t at = 0;
  while (at < value.size()) {
    const std::size_t start = value.find_first_of("$@%", at);
    if (start == std::string_view::npos || start + 1 >= value.size()) {
      out.append(value.substr(at));
      break;
    }
    out.append(value.substr(at, start - at));
    if (value[start + 1] != '(') {
      out.push_back(value[start]);
      at = start + 1;
      continue;
    }
    if (value[start] != '$') return std::nullopt;  // an item list or metadata
    int depth = 0;
    std::size_t end = start + 1;
    for (; end < value.size(); ++end) {
      if (value[end] == '(') ++depth;
      if (value[end] == ')' && --depth == 0) break;
    }
    if (end >= value.size()) return std::nullopt;
    const std::string_view inner = text::trim(value.substr(start + 2, end - start - 2));
    if (inner.starts_with('[')) {
      std::optional<std::string> called = call(inner, scope);
      if (!called) return std::nullopt;
      out += *called;
    } else if (std::optional<std::string> fixed = reserved(lower(inner), scope)) {
      out += *fixed;
    } else {
      const auto found = scope.properties.find(lower(inner));
      if (found == scope.properties.end() || !found->second) return std::nullopt;
      out += *found->second;
    }
    at = end + 1;
  }
  return out;
}

std::optional<std::string_view> attribute(std::string_view attributes, std::string_view name) {
  for (const support::Captures& match : attribute_pattern().find_all(attributes)) {
    if (lower(*match.group(1)) != lower(name)) continue;
    if (std::optional<std::string_view> value = match.group(2)) return value;
    return match.group(3);
  }
  return std::nullopt;
}

// Imports nested deeper than this are not followed.
constexpr std::size_t kMaxImportDepth = 32;

// One project's evaluation: the files it imports and its own, their
// properties and Compile items taken in text order.
class Evaluation {
 public:
  // MSBuild's directories are absolute; item paths below the root are given
  // back spelt as the root was given, as the scan's other paths are.
  Evaluation(const stdfs::path& project_file, const stdfs::path& root, const support::TreeListing& listing,
             ImportCache& imports, ProjectItems& items)
      : items_(items),
        listing_(listing),
        imports_(imports),
        boundary_(root),
        root_(paths::to_text(root)),
        absolute_root_(normal_path(paths::to_text(absolute(root)), "")) {
    project_dir_ = normal_path(paths::to_text(absolute(project_file.parent_path())), "");
    const std::string name(paths::file_stem(project_file.native()).value_or(""));
    set("MSBuildProjectDirectory", project_dir_);
    set("MSBuildProjectName", name);
    set("MSBuildProjectFile", paths::to_text(project_file.filename()));
    set("AssemblyName", name);
    set("DefineConstants", std::string());
    set("_DirectoryBuildPropsFile", std::string("Directory.Build.props"));
    set("_DirectoryBuildTargetsFile", std::string("Directory.Build.targets"));
  }

  // Reads `file` as MSBuild imports it; `cleaned` is its text (ImportCache).
  void read(std::string_view cleaned, const stdfs::path& file) {
    const std::string this_file = normal_path(paths::to_text(absolute(file)), "");
    // MSBuild imports a file once per project (a loop or a second import is
    // passed over with a warning of its own).
    if (depth_ >= kMaxImportDepth || !imported_.insert(this_file).second) return;
    ++depth_;
    const std::string this_dir = with_trailing_slash(this_file.substr(0, this_file.rfind('/')));
    const Scope scope{properties_, this_file, this_dir, absolute_root_, listing_};
    for (const support::Captures& element : element_pattern().find_all(cleaned)) {
      if (std::optional<std::string_view> body = element.group(2)) {
        read_properties(*body, conditioned(*element.group(1)), scope);
      } else if (std::optional<std::string_view> compile = element.group(3)) {
        read_compile(*compile, scope);
      } else if (std::optional<std::string_view> import = element.group(4)) {
        read_import(*import, scope);
      }
    }
    --depth_;
  }

  // Sets the path MSBuild found for a Directory.Build file.
  void found(std::string_view property, const stdfs::path& file) {
    set(property, normal_path(paths::to_text(absolute(file)), ""));
  }

  bool default_items() const {
    const auto found = properties_.find("enabledefaultcompileitems");
    return found == properties_.end() || !found->second || lower(text::trim(*found->second)) != "false";
  }

  conditional::Symbols define_constants() const {
    const auto found = properties_.find("defineconstants");
    if (found == properties_.end() || !found->second) return {};
    return conditional::parse_define_constants(*found->second);
  }

 private:
  void set(std::string_view name, std::optional<std::string> value) { properties_[lower(name)] = std::move(value); }

  static bool conditioned(std::string_view attributes) {
    const std::optional<std::string_view> condition = attribute(attributes, "Condition");
    return condition && !text::trim(*condition).empty();
  }

  void read_properties(std::string_view group, bool group_conditioned, const Scope& scope) {
    for (const support::Captures& property : property_pattern().find_all(group)) {
      const std::string_view name = *property.group(1);
      bool conditional_value = group_conditioned;
      if (std::optional<std::string_view> condition = attribute(*property.group(2), "Condition")) {
        // Only a default when it is not set yet.
        const std::vector<support::Captures> defaulting = default_condition_pattern().find_all(*condition);
        if (!defaulting.empty() && lower(*defaulting.front().group(1)) == lower(name)) {
          const auto found = properties_.find(lower(name));
          if (found != properties_.end() && (!found->second || !found->second->empty())) continue;
        } else if (!text::trim(*condition).empty()) {
          conditional_value = true;
        }
      }
      // The symbols compiled are those the project defines outright; one
      // defined for some configuration or framework only is left out.
      if (conditional_value && lower(name) == "defineconstants") continue;
      set(name, expand(text::trim(*property.group(3)), scope));
    }
  }

  void read_import(std::string_view attributes, const Scope& scope) {
    const std::optional<std::string_view> project = attribute(attributes, "Project");
    if (!project) return;
    std::optional<std::string> expanded = expand(text::trim(*project), scope);
    if (!expanded || expanded->empty() || has_wildcard(*expanded)) return;
    const std::string absolute_path = normal_path(*expanded, scope.this_dir.substr(0, scope.this_dir.size() - 1));
    const stdfs::path file(as_given(absolute_path));
    if (!listing_.is_file(file)) return;
    if (const std::optional<std::string>& cleaned = imports_.text(file, boundary_)) read(*cleaned, file);
  }

  void read_compile(std::string_view attributes, const Scope& scope) {
    const std::optional<std::string_view> include = attribute(attributes, "Include");
    const std::optional<std::string_view> remove = attribute(attributes, "Remove");
    if (!include && !remove) return;  // Update changes metadata only
    CompileItem item;
    item.remove = !include;
    const std::string_view written = include ? *include : *remove;
    bool known = paths_of(written, scope, item.paths);
    if (known && include) {
      if (std::optional<std::string_view> exclude = attribute(attributes, "Exclude")) {
        known = paths_of(*exclude, scope, item.excludes);
      }
    }
    if (!known) {
      if (include) items_.unevaluated.emplace_back(written);
      return;
    }
    if (!item.paths.empty()) items_.compile.push_back(std::move(item));
  }

  bool paths_of(std::string_view list, const Scope& scope, std::vector<std::string>& out) const {
    for (std::string_view piece : text::split(list, ";")) {
      piece = text::trim(piece);
      if (piece.empty()) continue;
      std::optional<std::string> expanded = expand(piece, scope);
      if (!expanded) return false;
      out.push_back(as_given(normal_path(*expanded, project_dir_)));
    }
    return true;
  }

  std::string as_given(std::string absolute_path) const {
    const std::optional<std::string_view> rest = paths::relative_to(absolute_path, absolute_root_);
    if (!rest) return absolute_path;
    return normal_path(std::string(*rest), root_);
  }

  static stdfs::path absolute(const stdfs::path& path) {
    std::error_code error;
    stdfs::path out = stdfs::absolute(path, error);
    return error ? path : out;
  }

  ProjectItems& items_;
  const support::TreeListing& listing_;
  ImportCache& imports_;
  RootBoundary boundary_;
  std::string root_;
  std::string absolute_root_;
  std::string project_dir_;
  Properties properties_;
  // The files read so far, and how deep the imports being read are nested.
  std::set<std::string, std::less<>> imported_;
  std::size_t depth_ = 0;
};

// The Directory.Build file of that name MSBuild imports for a project in
// `directory`: the nearest one at or above it, not above the root. Those
// above it come in through its own imports.
std::optional<stdfs::path> build_file(const stdfs::path& directory, std::string_view name, const stdfs::path& root,
                                      const support::TreeListing& listing) {
  const std::string root_text = paths::to_text(root);
  for (stdfs::path at = directory;;) {
    const stdfs::path candidate = at / std::string(name);
    if (listing.is_file(candidate)) return candidate;
    if (paths::components(paths::to_text(at)) == paths::components(root_text) || !at.has_parent_path() ||
        at.parent_path() == at || !paths::relative_to(paths::to_text(at.parent_path()), root_text)) {
      return std::nullopt;
    }
    at = at.parent_path();
  }
}

// Whether one component matches a pattern component of "*" and "?".
bool component_matches(std::string_view pattern, std::string_view name) {
  return text::matches_wildcards(pattern, name);
}


}  // namespace

const std::optional<std::string>& ImportCache::text(const stdfs::path& file, const RootBoundary& boundary) {
  const std::string key = paths::to_text(file);
  auto found = texts_.find(key);
  if (found != texts_.end()) return found->second;
  std::optional<std::string> cleaned;
  if (support::Result<std::string> read = read_workspace_file(file, boundary)) cleaned = clean(*read);
  return texts_.emplace(key, std::move(cleaned)).first->second;
}

ProjectItems read_project_items(const stdfs::path& project_file, std::string_view text, const stdfs::path& root,
                                const support::TreeListing& listing, ImportCache& imports) {
  const RootBoundary boundary(root);
  ProjectItems items;
  Evaluation evaluation(project_file, root, listing, imports, items);
  const stdfs::path directory = project_file.parent_path();
  const std::optional<stdfs::path> props = build_file(directory, "Directory.Build.props", root, listing);
  const std::optional<stdfs::path> targets = build_file(directory, "Directory.Build.targets", root, listing);
  if (props) evaluation.found("DirectoryBuildPropsPath", *props);
  if (targets) evaluation.found("DirectoryBuildTargetsPath", *targets);
  if (props) {
    if (const std::optional<std::string>& cleaned = imports.text(*props, boundary)) evaluation.read(*cleaned, *props);
  }
  evaluation.read(clean(text), project_file);
  if (targets) {
    if (const std::optional<std::string>& cleaned = imports.text(*targets, boundary)) {
      evaluation.read(*cleaned, *targets);
    }
  }
  items.default_items = evaluation.default_items();
  items.define_constants = evaluation.define_constants();
  return items;
}

std::string normal_path(std::string_view written, std::string_view base) {
  std::string slashed = text::replace_all(written, "\\", "/");
  if (!slashed.starts_with('/') && !base.empty()) slashed = std::string(base) + "/" + slashed;
  const bool absolute = slashed.starts_with('/');
  std::vector<std::string_view> kept;
  std::size_t ups = 0;  // leading ".." of a relative path
  for (std::string_view piece : text::split(slashed, "/")) {
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (!kept.empty()) {
        kept.pop_back();
      } else if (!absolute) {
        ++ups;
      }
      continue;
    }
    kept.push_back(piece);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < ups; ++i) out += "../";
  for (std::string_view piece : kept) out.append(piece).append("/");
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? std::string(".") : out;
}

bool matches(std::string_view pattern, std::string_view path) {
  const std::vector<std::string_view> want = text::split(pattern, "/");
  const std::vector<std::string_view> have = text::split(path, "/");
  // reached[j]: the pattern so far matches the first j components.
  std::vector<char> reached(have.size() + 1, 0);
  reached[0] = 1;
  for (std::string_view piece : want) {
    std::vector<char> next(have.size() + 1, 0);
    for (std::size_t j = 0; j <= have.size(); ++j) {
      if (!reached[j]) continue;
      if (piece == "**") {
        for (std::size_t k = j; k <= have.size(); ++k) next[k] = 1;
        break;
      }
      if (j < have.size() && component_matches(piece, have[j])) next[j + 1] = 1;
    }
    reached = std::move(next);
  }
  return reached[have.size()] != 0;
}

std::vector<stdfs::path> compiled_files(std::vector<stdfs::path> defaults, const ProjectItems& items,
                                        const ScanConfig& config, const RootBoundary& boundary) {
  if (!items.default_items) defaults.clear();
  if (items.compile.empty()) return defaults;
  std::vector<std::pair<std::string, stdfs::path>> files;  // normal text, path
  std::set<std::string, std::less<>> taken;
  const auto add = [&](const stdfs::path& file) {
    std::string key = normal_path(paths::to_text(file), "");
    if (taken.insert(key).second) files.emplace_back(std::move(key), file);
  };
  for (const stdfs::path& file : defaults) add(file);
  const auto excluded = [](const std::vector<std::string>& patterns, std::string_view key) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return matches(pattern, key); });
  };
  for (const CompileItem& item : items.compile) {
    if (item.remove) {
      std::erase_if(files, [&](const auto& file) {
        if (!excluded(item.paths, file.first)) return false;
        taken.erase(file.first);
        return true;
      });
      continue;
    }
    for (const std::string& pattern : item.paths) {
      if (!has_wildcard(pattern)) {
        const stdfs::path file(pattern);
        if (is_csharp_source(listed_name(file)) && config.listing->is_file(file) && !boundary.outside(file) &&
            !excluded(item.excludes, pattern) && !contract::matches_ignore_entries(file, config.ignore_paths)) {
          add(file);
        }
        continue;
      }
      // The part before the first wildcard is where the files are looked for.
      const std::size_t wildcard = pattern.find_first_of("*?");
      const std::string base = pattern.substr(0, pattern.rfind('/', wildcard));
      if (base.empty() || !config.listing->is_directory(base) || boundary.outside(base)) continue;
      support::WalkOptions options;
      options.listing = config.listing.get();
      std::vector<support::WalkEntry> found;
      for (support::Walker walker = walk_unignored(base, config, std::move(options)); auto next = walker.next();) {
        if (!next->ok()) continue;
        const support::WalkEntry& entry = next->value();
        if (entry.is_directory() || !is_csharp_source(listed_name(entry.path))) continue;
        const std::string key = normal_path(paths::to_text(entry.path), "");
        const std::string_view below = std::string_view(key).substr(base.size());
        if (below.find("/bin/") != std::string_view::npos || below.find("/obj/") != std::string_view::npos) continue;
        if (entry.is_link && boundary.outside(entry.path)) continue;
        if (matches(pattern, key) && !excluded(item.excludes, key)) found.push_back(entry);
      }
      support::sort_entries_by_path(found);
      for (const support::WalkEntry& file : found) add(file.path);
    }
  }
  std::vector<stdfs::path> out;
  out.reserve(files.size());
  for (auto& [key, file] : files) out.push_back(std::move(file));
  return out;
}

std::string without_comments(std::string_view text) { return without_matches(text, comment_pattern()); }

support::Regex fixed_regex(std::string_view pattern) {
  support::Result<support::Regex> compiled = support::Regex::compile(pattern);
  if (!compiled) {
    std::fprintf(stderr, "invalid pattern %.*s: %s\n", static_cast<int>(pattern.size()), pattern.data(),
                 compiled.error().message.c_str());
    std::abort();
  }
  return std::move(compiled).value();
}

bool is_csharp_source(std::string_view name) {
  if (paths::extension(name) != "cs") return false;
  if (!text::is_valid_utf8(name)) return true;
  return !name.ends_with(".g.cs") && !name.ends_with(".Designer.cs") && !name.ends_with(".AssemblyInfo.cs");
}

}  // namespace quillbarrow::scanner::csharp::msbuild
