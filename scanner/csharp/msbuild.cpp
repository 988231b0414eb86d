/*
 * Approximates how MSBuild evaluates a C# project file, to learn which sources each build
 * compiles, which projects and packages it references, and which preprocessor symbols it defines.
 * read_project_items first evaluates the project once to learn its TargetFrameworks, then once per
 * configuration and framework. Each Evaluation reads Directory.Build.props, the project, the
 * framework's properties and Directory.Build.targets in a first pass over properties, imports and
 * Choose elements; only then does it read the item groups it set aside, using the final
 * properties. Values go through expand and conditions through Condition, which answers true, false
 * or unknown; what cannot be worked out stays unknown, and an element whose condition is unknown
 * still counts. All builds of one project share a Collected, so each reference, package and
 * unknown condition is reported once, and an ImportCache, so each file is parsed once;
 * compiled_files then applies a build's Compile items to the default sources.
 */
#include "scanner/csharp/msbuild.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

#include <pugixml.hpp>

#include "scanner/csharp/conditional.h"
#include "support/paths.h"
#include "support/regex.h"
#include "support/text.h"

namespace quillbarrow::scanner::csharp::msbuild {

namespace stdfs = std::filesystem;
namespace paths = support::paths;
namespace text = support::text;

// Keeps a parsed file together with its text, which stays here so line_of can turn parser offsets
// and element offsets into line numbers.
struct ImportCache::Document {
  std::string text;
  pugi::xml_document xml;
  // Where the XML stops making sense, when it does: what follows is not read.
  std::optional<std::string> broken;

  std::uint64_t line_of(std::ptrdiff_t offset) const {
    if (offset < 0) return 0;
    const std::size_t end = std::min(text.size(), static_cast<std::size_t>(offset));
    const auto last = text.begin() + static_cast<std::ptrdiff_t>(end);
    return 1 + static_cast<std::uint64_t>(std::count(text.begin(), last, '\n'));
  }
};

namespace {

using Document = ImportCache::Document;

// Folds only ASCII A–Z, whatever the locale, so the bytes of UTF-8 sequences pass through
// unchanged.
std::string lower(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The ASCII counterpart of lower, used for platform names and symbols.
std::string upper(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Equality ignoring ASCII case; it is the comparison used for element and attribute names,
// functions and condition values.
bool same_text(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

// Appends a "/" unless the path already ends with one; an empty path becomes "/".
std::string with_trailing_slash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// Only "*" and "?" count; "**" is caught by its "*".
bool has_wildcard(std::string_view path) { return path.find_first_of("*?") != std::string_view::npos; }

// ---------------------------------------------------------------------------
// Target framework monikers.

struct Moniker {
  // parse_moniker gives Framework for names like net48, Core for netcoreapp names and for net5.0
  // or later, and Standard for netstandard names.
  enum class Family { Framework, Core, Standard };
  Family family = Family::Core;
  int major = 0;
  int minor = 0;
  int patch = 0;
  std::string platform;  // upper case, without its version

  // Packs the version into one comparable number: 4.7.2 is 40702 and 2.1 is 20100. This orders
  // correctly while minor and patch stay below 100.
  int version() const { return major * 10000 + minor * 100 + patch; }
};

std::optional<int> number(std::string_view digits) {
  int value = 0;
  // The whole text must parse as an int, and empty text is refused. More than six characters are
  // refused before parsing, which keeps every accepted value far inside int's range.
  if (digits.empty() || digits.size() > 6) return std::nullopt;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// "X.Y" or "X.Y.Z" into the moniker.
bool dotted_version(std::string_view written, Moniker& out) {
  const std::vector<std::string_view> parts = text::split(written, ".");
  if (parts.size() < 2 || parts.size() > 3) return false;
  std::optional<int> major = number(parts[0]);
  std::optional<int> minor = number(parts[1]);
  std::optional<int> patch = parts.size() == 3 ? number(parts[2]) : std::optional<int>(0);
  if (!major || !minor || !patch) return false;
  out.major = *major;
  out.minor = *minor;
  out.patch = *patch;
  return true;
}

// Reads a moniker trimmed and ignoring case. Anything after the first dash is the platform, of
// which only the leading letters are kept, in upper case: "net8.0-windows10.0" gives platform
// WINDOWS over the base "net8.0". The base is then tried, in order, as netstandard, as netcoreapp,
// as dotted net and finally in the undotted Framework form.
std::optional<Moniker> parse_moniker(std::string_view written) {
  const std::string name = lower(text::trim(written));
  std::string_view base = name;
  Moniker out;
  if (const std::size_t dash = base.find('-'); dash != std::string_view::npos) {
    std::string_view platform = base.substr(dash + 1);
    std::size_t letters = 0;
    while (letters < platform.size() && platform[letters] >= 'a' && platform[letters] <= 'z') ++letters;
    out.platform = upper(platform.substr(0, letters));
    base = base.substr(0, dash);
  }
  if (base.starts_with("netstandard")) {
    out.family = Moniker::Family::Standard;
    if (!dotted_version(base.substr(11), out)) return std::nullopt;
    return out;
  }
  if (base.starts_with("netcoreapp")) {
    out.family = Moniker::Family::Core;
    if (!dotted_version(base.substr(10), out)) return std::nullopt;
    return out;
  }
  if (!base.starts_with("net")) return std::nullopt;
  const std::string_view rest = base.substr(3);
  if (rest.find('.') != std::string_view::npos) {
    out.family = Moniker::Family::Core;
    // A dotted net name must be version 5 or later, so "net5.0" is Core while "net4.8" is no
    // moniker this reading knows.
    if (!dotted_version(rest, out) || out.major < 5) return std::nullopt;
    return out;
  }
  // net48, net472, net20: one digit each.
  if (rest.size() < 2 || rest.size() > 3 || !number(rest)) return std::nullopt;
  out.family = Moniker::Family::Framework;
  out.major = rest[0] - '0';
  out.minor = rest[1] - '0';
  out.patch = rest.size() == 3 ? rest[2] - '0' : 0;
  return out;
}

// The versions of each family that get an _OR_GREATER symbol: target_framework_symbols emits one
// for every listed version at or below the target's.
constexpr int kFrameworkVersions[][3] = {{2, 0, 0}, {3, 0, 0}, {3, 5, 0}, {4, 0, 0}, {4, 5, 0},
                                         {4, 5, 1}, {4, 5, 2}, {4, 6, 0}, {4, 6, 1}, {4, 6, 2},
                                         {4, 7, 0}, {4, 7, 1}, {4, 7, 2}, {4, 8, 0}, {4, 8, 1}};
constexpr int kCoreVersions[][2] = {{1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2}, {3, 0}, {3, 1}};
constexpr int kStandardVersions[][2] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 0}, {2, 1}};

// "NET" followed by the digits of the version: 4.7.2 gives NET472 and 4.8.0 gives NET48, with a
// patch of 0 left out.
std::string framework_symbol(int major, int minor, int patch) {
  std::string out = "NET" + std::to_string(major) + std::to_string(minor);
  if (patch != 0) out += std::to_string(patch);
  return out;
}

// Joins prefix, major and minor with an underscore: ("NETSTANDARD", 2, 0) gives NETSTANDARD2_0.
std::string two_part(std::string_view prefix, int major, int minor) {
  return std::string(prefix) + std::to_string(major) + "_" + std::to_string(minor);
}

// Whether a project targeting `target` can reference one built for
// `candidate`.
bool compatible(const Moniker& target, const Moniker& candidate) {
  // Within one family, a lower or equal version fits: net8.0 can reference netcoreapp3.1, since
  // 30100 ≤ 80000. Across families only netstandard candidates fit. Core 3 and later take up to
  // netstandard2.1, Core 2.x up to 2.0 and Core 1.x none. Framework from 4.6.1 takes up to 2.0, so
  // net472 takes netstandard2.0 but net46 does not.
  if (target.family == candidate.family) return candidate.version() <= target.version();
  if (candidate.family != Moniker::Family::Standard) return false;
  const int standard = candidate.version();
  if (target.family == Moniker::Family::Core) {
    if (target.major >= 3) return standard <= 20100;
    return target.major >= 2 && standard <= 20000;
  }
  return target.version() >= 40601 && standard <= 20000;
}

// ---------------------------------------------------------------------------
// Properties and their expansion.

// A property's value; `undefined` marks one made with a property nothing
// set, which MSBuild takes as empty, so a path made with it is no path the
// project means.
struct Value {
  std::string text;
  bool undefined = false;
};

// Properties by lower-case name; none marks one set to something this
// reading cannot work out.
using Properties = std::map<std::string, std::optional<Value>, std::less<>>;

// What a property expansion sees: the properties so far, the file being
// read, and the disk below the root for the functions that look at it.
struct Scope {
  // Read live, so an expansion sees every property assigned before it.
  const Properties& properties;
  std::string_view this_file;  // absolute, normal
  std::string_view this_dir;   // absolute, normal, with a trailing "/"
  std::string_view root;       // absolute, normal
  // Answers the questions of Exists and of the upward searches, in place of the disk.
  const support::TreeListing& listing;
};

// Declared ahead because function arguments are themselves expanded, so expand, arguments, call
// and property recurse into one another.
std::optional<Value> expand(std::string_view value, const Scope& scope);

std::string_view unquoted(std::string_view argument) {
  // Trims, then strips one matching pair of single quotes, double quotes or backticks: 'net8.0'
  // gives net8.0, while a mismatched pair is kept.
  argument = text::trim(argument);
  if (argument.size() >= 2 && (argument.front() == '\'' || argument.front() == '"' || argument.front() == '`') &&
      argument.back() == argument.front()) {
    argument = argument.substr(1, argument.size() - 2);
  }
  return argument;
}

// The arguments of a function call, each expanded and unquoted.
std::optional<std::vector<std::string>> arguments(std::string_view list, const Scope& scope, bool& undefined) {
  // Splits at commas outside quotes and parentheses: "'a,b', c" gives a,b and c. The loop runs one
  // step past the end with a made-up comma, so the last argument is flushed like the others. Each
  // argument is unquoted, then expanded; one that cannot be expanded fails the whole list, and an
  // undefined one sets undefined. Blank text gives no arguments.
  std::vector<std::string> out;
  if (text::trim(list).empty()) return out;
  int depth = 0;
  char quote = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    const char c = i < list.size() ? list[i] : ',';
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') quote = c;
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c != ',' || depth != 0) continue;
    std::optional<Value> expanded = expand(unquoted(list.substr(start, i - start)), scope);
    if (!expanded) return std::nullopt;
    undefined = undefined || expanded->undefined;
    out.push_back(std::move(expanded->text));
    start = i + 1;
  }
  return out;
}

// The directory, from `start` upwards but not above the root, holding a file
// `name`; none when there is none below the root.
std::optional<std::string> directory_above(std::string_view name, std::string_view start, const Scope& scope) {
  // Only a bare file name is searched for, and the start is taken relative to the current file's
  // directory. Each step asks the listing and then moves to the parent: with root /r and the name
  // only in /r, a start of /r/a/b tries /r/a/b, /r/a and /r, and returns "/r". The search stops at
  // the root, and a start outside the root finds nothing.
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  for (std::string directory = normal_path(start, scope.this_dir);;) {
    if (!paths::relative_to(directory, scope.root)) return std::nullopt;
    if (scope.listing.is_file(stdfs::path(directory) / std::string(name))) return directory;
    const std::size_t slash = directory.rfind('/');
    if (slash == std::string::npos || directory == scope.root) return std::nullopt;
    directory = slash == 0 ? std::string("/") : directory.substr(0, slash);
  }
}

// Written the way MSBuild prints booleans; conditions compare them ignoring case.
std::string boolean(bool value) { return value ? "True" : "False"; }

// The static functions of MSBuild this reading knows: the path functions
// (NormalizeDirectory and NormalizePath join their arguments,
// EnsureTrailingSlash adds a separator, GetPathOfFileAbove and
// GetDirectoryNameOfFileAbove search upwards) and those of target
// frameworks; of the .NET path class, Combine.
std::optional<std::string> call(std::string_view call_text, const Scope& scope, bool& undefined) {
  // Only these two classes are recognised. Any other static call, like any unknown function below,
  // leaves the whole expansion unknown.
  static constexpr std::string_view kMsBuild = "[MSBuild]::";
  static constexpr std::string_view kPath = "[System.IO.Path]::";
  const bool path_class = call_text.starts_with(kPath);
  if (!path_class && !call_text.starts_with(kMsBuild)) return std::nullopt;
  call_text.remove_prefix(path_class ? kPath.size() : kMsBuild.size());
  const std::size_t open = call_text.find('(');
  if (open == std::string_view::npos || call_text.back() != ')') return std::nullopt;
  const std::string_view function = text::trim(call_text.substr(0, open));
  std::optional<std::vector<std::string>> args =
      arguments(call_text.substr(open + 1, call_text.size() - open - 2), scope, undefined);
  // Every function here needs at least one argument, so an empty call is unknown.
  if (!args || args->empty()) return std::nullopt;
  if (path_class) {
    if (function != "Combine") return std::nullopt;
    // A rooted argument starts the path afresh.
    std::string combined;
    for (const std::string& argument : *args) {
      const std::string slashed = text::replace_all(argument, "\\", "/");
      if (slashed.empty()) continue;
      // Backslashes become slashes and empty arguments are passed over: Combine("a", "b") gives
      // a/b, while Combine("a", "\b") starts again at /b.
      combined = combined.empty() || slashed.starts_with('/') ? slashed : with_trailing_slash(combined) + slashed;
    }
    return combined;
  }
  // The target framework functions are matched ignoring case; the path functions below are matched
  // exactly.
  if (same_text(function, "IsTargetFrameworkCompatible")) {
    if (args->size() != 2) return std::nullopt;
    // No framework (a property file read before the project sets its one)
    // is compatible with nothing.
    if (text::trim((*args)[0]).empty() || text::trim((*args)[1]).empty()) return boolean(false);
    const std::optional<Moniker> target = parse_moniker((*args)[0]);
    const std::optional<Moniker> candidate = parse_moniker((*args)[1]);
    // A moniker this reading cannot parse makes the call unknown, not false.
    if (!target || !candidate) return std::nullopt;
    return boolean(compatible(*target, *candidate));
  }
  if (same_text(function, "GetTargetFrameworkIdentifier")) {
    const std::optional<Moniker> moniker = parse_moniker((*args)[0]);
    if (!moniker) return std::nullopt;
    return std::string(moniker->family == Moniker::Family::Framework ? ".NETFramework"
                       : moniker->family == Moniker::Family::Standard ? ".NETStandard"
                                                                      : ".NETCoreApp");
  }
  if (same_text(function, "GetTargetFrameworkVersion")) {
    const std::optional<Moniker> moniker = parse_moniker((*args)[0]);
    if (!moniker) return std::nullopt;
    // net472 gives 4.7.2 and net8.0 gives 8.0: the patch appears only when it is not 0.
    return std::to_string(moniker->major) + "." + std::to_string(moniker->minor) +
           (moniker->patch != 0 ? "." + std::to_string(moniker->patch) : std::string());
  }
  if (same_text(function, "GetTargetPlatformIdentifier")) {
    const std::optional<Moniker> moniker = parse_moniker((*args)[0]);
    if (!moniker) return std::nullopt;
    // Empty when the moniker names no platform, as with "net8.0".
    return moniker->platform;
  }
  if (function == "GetPathOfFileAbove") {
    // The optional second argument is the directory to start from; without it the search starts at
    // the file being read. The result joins the found directory with the name, e.g.
    // /r/Directory.Build.props.
    const std::string_view start = args->size() > 1 ? std::string_view((*args)[1]) : scope.this_dir;
    std::optional<std::string> directory = directory_above(text::trim((*args)[0]), start, scope);
    if (!directory) return std::nullopt;
    return with_trailing_slash(std::move(*directory)) + std::string(text::trim((*args)[0]));
  }
  if (function == "GetDirectoryNameOfFileAbove") {
    if (args->size() != 2) return std::nullopt;
    // Here the start directory comes first and the file name second, the reverse of
    // GetPathOfFileAbove, and only the directory is returned.
    return directory_above(text::trim((*args)[1]), (*args)[0], scope);
  }
  // NormalizeDirectory, EnsureTrailingSlash and NormalizePath join their non-empty arguments with
  // "/" without resolving "..": NormalizeDirectory("a", "b") gives a/b/. Any other function is
  // unknown, even though its arguments were already expanded.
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
  // These name the file being read, so an imported file sees its own path rather than the
  // project's.
  if (lowered == "msbuildthisfiledirectory") return std::string(scope.this_dir);
  if (lowered == "msbuildthisfilefullpath") return std::string(scope.this_file);
  if (lowered == "msbuildthisfile" || lowered == "msbuildthisfilename") {
    const std::size_t slash = scope.this_file.rfind('/');
    std::string name(slash == std::string_view::npos ? scope.this_file : scope.this_file.substr(slash + 1));
    // For /w/Build.props, MSBuildThisFile is Build.props and MSBuildThisFileName is Build. A name
    // with no dot stays whole, because rfind then gives npos.
    if (lowered == "msbuildthisfilename") name = name.substr(0, name.rfind('.'));
    return name;
  }
  return std::nullopt;
}

// A property's value, a property function of a string ($(Name.Method(…)))
// this reading knows applied to it.
std::optional<Value> property(std::string_view inner, const Scope& scope) {
  // The property name runs up to the first dot and ignores case. Reserved names are looked up
  // first, then assigned properties. A property assigned an unknown value makes the expansion
  // unknown, while one never assigned reads as empty and undefined.
  const std::size_t dot = inner.find('.');
  const std::string name = lower(text::trim(inner.substr(0, dot)));
  std::optional<Value> value;
  if (std::optional<std::string> fixed = reserved(name, scope)) {
    value = Value{std::move(*fixed), false};
  } else if (const auto found = scope.properties.find(name); found != scope.properties.end()) {
    if (!found->second) return std::nullopt;
    value = *found->second;
  } else {
    value = Value{std::string(), true};
  }
  // Without a dot this is a plain $(Name).
  if (dot == std::string_view::npos) return value;
  const std::string_view method_call = inner.substr(dot + 1);
  const std::size_t open = method_call.find('(');
  // After the dot, only a call of the form Method(…) is read, so $(Name.Length) is unknown.
  if (open == std::string_view::npos || method_call.back() != ')') return std::nullopt;
  const std::string_view method = text::trim(method_call.substr(0, open));
  // An undefined property, or an undefined argument, keeps the result undefined through the
  // method.
  bool undefined = value->undefined;
  std::optional<std::vector<std::string>> args =
      arguments(method_call.substr(open + 1, method_call.size() - open - 2), scope, undefined);
  if (!args) return std::nullopt;
  const std::string& self = value->text;
  std::optional<std::string> out;
  // Methods are matched exactly, each only with the argument count it takes; any other method or
  // count is unknown. With TargetFramework set to "net48", $(TargetFramework.StartsWith('net4'))
  // gives True.
  if (args->size() == 1 && method == "StartsWith") out = boolean(self.starts_with((*args)[0]));
  if (args->size() == 1 && method == "EndsWith") out = boolean(self.ends_with((*args)[0]));
  if (args->size() == 1 && method == "Contains") out = boolean(self.find((*args)[0]) != std::string::npos);
  if (args->empty() && (method == "ToLower" || method == "ToLowerInvariant")) out = lower(self);
  if (args->empty() && (method == "ToUpper" || method == "ToUpperInvariant")) out = upper(self);
  if (args->empty() && method == "Trim") out = std::string(text::trim(self));
  if (!out) return std::nullopt;
  return Value{std::move(*out), undefined};
}

// `value` with $(…) put in; none when it needs something this reading does
// not know (a property function, an item list, metadata).
std::optional<Value> expand(std::string_view value, const Scope& scope) {
  // Text between expansions is copied as it is, and a "$", "@" or "%" not followed by "(" stays
  // literal, as in "50%" or a final "$". An expansion runs to its matching parenthesis, counted
  // without regard to quotes. An unclosed expansion, an item list @(…) or metadata %(…) makes the
  // whole value unknown. For example, "$(Root)src/$(Name).cs" with Root "/w/" and Name never set
  // gives "/w/src/.cs", marked undefined.
  Value out;
  std::size_t at = 0;
  while (at < value.size()) {
    const std::size_t start = value.find_first_of("$@%", at);
    if (start == std::string_view::npos || start + 1 >= value.size()) {
      out.text.append(value.substr(at));
      break;
    }
    out.text.append(value.substr(at, start - at));
    if (value[start + 1] != '(') {
      out.text.push_back(value[start]);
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
    // A "[" opens a static function call; anything else is a property, perhaps with a method.
    if (inner.starts_with('[')) {
      std::optional<std::string> called = call(inner, scope, out.undefined);
      if (!called) return std::nullopt;
      out.text += *called;
    } else {
      std::optional<Value> named = property(inner, scope);
      if (!named) return std::nullopt;
      out.text += named->text;
      out.undefined = out.undefined || named->undefined;
    }
    at = end + 1;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Conditions.

enum class Truth { False, True, Unknown };

// Turns a known bool into the three-valued Truth.
Truth truth(bool value) { return value ? Truth::True : Truth::False; }

// Deeper parentheses or negations than this make a condition unknown.
constexpr int kMaxConditionDepth = 64;

// MSBuild's condition language: or over and over comparisons over !,
// parentheses, quoted and bare values and the functions Exists and
// HasTrailingSlash. Names and comparisons of text ignore case.
class Condition {
 public:
  // The condition text and the scope are held by reference, so both must outlive the Condition.
  Condition(std::string_view text, const Scope& scope) : text_(text), scope_(scope) {}

  Truth value() {
    const Truth result = disjunction(0);
    skip_spaces();
    // Text left after the outermost expression, as in "'a' == 'a' x", makes the whole condition
    // unknown; so does any failure on the way.
    if (failed_ || at_ != text_.size()) return Truth::Unknown;
    return result;
  }

 private:
  // An operand: its text, unknown when it could not be expanded.
  struct Operand {
    std::optional<std::string> text;
    bool quoted = false;
  };

  void skip_spaces() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r' || text_[at_] == '\n')) {
      ++at_;
    }
  }

  // Matches a word ignoring case, and only when no letter, digit or "_" follows it, so "or" is not
  // read out of "order". Spaces are skipped even when the word does not match.
  bool keyword(std::string_view word) {
    skip_spaces();
    if (text_.size() - at_ < word.size() || !same_text(text_.substr(at_, word.size()), word)) return false;
    const std::size_t after = at_ + word.size();
    if (after < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[after])) || text_[after] == '_')) {
      return false;
    }
    at_ = after;
    return true;
  }

  // Unlike keyword, this is an exact match with no check of what follows.
  bool take(std::string_view token) {
    skip_spaces();
    if (text_.substr(at_, token.size()) != token) return false;
    at_ += token.size();
    return true;
  }

  // False wins over Unknown: Unknown and False is False, while Unknown and True is Unknown. either
  // mirrors this, with True winning.
  static Truth both(Truth a, Truth b) {
    if (a == Truth::False || b == Truth::False) return Truth::False;
    if (a == Truth::Unknown || b == Truth::Unknown) return Truth::Unknown;
    return Truth::True;
  }

  static Truth either(Truth a, Truth b) {
    if (a == Truth::True || b == Truth::True) return Truth::True;
    if (a == Truth::Unknown || b == Truth::Unknown) return Truth::Unknown;
    return Truth::False;
  }

  // "or" binds loosest, so "a or b and c" reads as a or (b and c). Both sides are always
  // evaluated.
  Truth disjunction(int depth) {
    Truth result = conjunction(depth);
    while (keyword("or")) result = either(result, conjunction(depth));
    return result;
  }

  Truth conjunction(int depth) {
    Truth result = negation(depth);
    while (keyword("and")) result = both(result, negation(depth));
    return result;
  }

  Truth negation(int depth) {
    // Each "!" and each parenthesis adds one level; past kMaxConditionDepth the whole condition
    // fails as unknown. A "!" that starts "!=" is left for comparison, and negating Unknown leaves
    // it unknown.
    if (depth > kMaxConditionDepth) return fail();
    skip_spaces();
    if (at_ < text_.size() && text_[at_] == '!' && text_.substr(at_, 2) != "!=") {
      ++at_;
      const Truth inner = negation(depth + 1);
      return inner == Truth::Unknown ? inner : truth(inner == Truth::False);
    }
    if (take("(")) {
      const Truth inner = disjunction(depth + 1);
      if (!take(")")) return fail();
      return inner;
    }
    return comparison(depth);
  }

  Truth comparison(int depth) {
    // A function call as the left operand gives its truth directly, with no comparison after it.
    std::optional<Truth> function_value;
    const Operand left = operand(depth, function_value);
    if (function_value) return *function_value;
    skip_spaces();
    // Two-character operators are tried first, so "<=" is not read as "<" followed by a value
    // starting with "=".
    static constexpr std::string_view kOperators[] = {"==", "!=", "<=", ">=", "<", ">"};
    for (std::string_view op : kOperators) {
      if (!take(op)) continue;
      std::optional<Truth> ignored;
      const Operand right = operand(depth, ignored);
      if (ignored) return fail();
      // An operand that could not be expanded makes the comparison unknown rather than false.
      if (!left.text || !right.text) return Truth::Unknown;
      // "==" and "!=" compare text ignoring ASCII case, so 'Release' == 'release' holds.
      if (op == "==") return truth(same_text(*left.text, *right.text));
      if (op == "!=") return truth(!same_text(*left.text, *right.text));
      // The ordering operators need both sides to be numbers: '4.8' < '5' is true, while 'net48' <
      // '5' is unknown.
      const std::optional<double> a = numeric(*left.text);
      const std::optional<double> b = numeric(*right.text);
      if (!a || !b) return Truth::Unknown;
      if (op == "<") return truth(*a < *b);
      if (op == ">") return truth(*a > *b);
      if (op == "<=") return truth(*a <= *b);
      return truth(*a >= *b);
    }
    // A lone operand must be a boolean word in any case, true, on or yes, or false, off or no;
    // anything else is unknown.
    if (!left.text) return Truth::Unknown;
    const std::string word = lower(text::trim(*left.text));
    if (word == "true" || word == "on" || word == "yes") return Truth::True;
    if (word == "false" || word == "off" || word == "no") return Truth::False;
    return Truth::Unknown;
  }

  static std::optional<double> numeric(std::string_view written) {
    // The trimmed text must parse in full as a double: "1.5" does, while "1.5a" and "" do not.
    written = text::trim(written);
    if (written.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(written.data(), written.data() + written.size(), value);
    if (error != std::errc() || end != written.data() + written.size()) return std::nullopt;
    return value;
  }

  // The end of a $( … ) starting at `from`, or npos.
  std::size_t expansion_end(std::size_t from) const {
    // from is the index of the "(" and depth counts from it, so the result is one past its
    // matching ")".
    int depth = 0;
    for (std::size_t i = from; i < text_.size(); ++i) {
      if (text_[i] == '(') ++depth;
      if (text_[i] == ')' && --depth == 0) return i + 1;
    }
    return std::string_view::npos;
  }

  // The undefined flag is dropped here, so an unset property compares as empty text, as in
  // "'$(Foo)' == ''".
  std::optional<std::string> expanded(std::string_view written) const {
    std::optional<Value> value = expand(written, scope_);
    if (!value) return std::nullopt;
    return std::move(value->text);
  }

  // A value, or a function call whose truth is put in `function_value`.
  Operand operand(int depth, std::optional<Truth>& function_value) {
    // A quoted value runs to the matching quote, jumping over each $(…) inside it, so quotes
    // within an expansion such as '$(X.StartsWith('a'))' do not end it. An unquoted $(…) is
    // expanded as it stands. Otherwise a bare word of letters, digits, "_", "." and "-" is read,
    // and a "(" after it makes it a function whose truth goes to function_value. A missing
    // operand, as at the end of the text, fails the condition.
    skip_spaces();
    if (at_ >= text_.size()) {
      fail();
      return {};
    }
    const char c = text_[at_];
    if (c == '\'' || c == '"') {
      std::size_t i = at_ + 1;
      for (; i < text_.size() && text_[i] != c; ++i) {
        if (text_[i] == '$' && i + 1 < text_.size() && text_[i + 1] == '(') {
          const std::size_t end = expansion_end(i + 1);
          if (end == std::string_view::npos) break;
          i = end - 1;
        }
      }
      if (i >= text_.size()) {
        fail();
        return {};
      }
      const std::string_view inside = text_.substr(at_ + 1, i - at_ - 1);
      at_ = i + 1;
      return Operand{expanded(inside), true};
    }
    if (c == '$' && at_ + 1 < text_.size() && text_[at_ + 1] == '(') {
      const std::size_t end = expansion_end(at_ + 1);
      if (end == std::string_view::npos) {
        fail();
        return {};
      }
      const std::string_view inside = text_.substr(at_, end - at_);
      at_ = end;
      return Operand{expanded(inside), false};
    }
    const std::size_t start = at_;
    while (at_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_' || text_[at_] == '.' ||
            text_[at_] == '-')) {
      ++at_;
    }
    const std::string_view word = text_.substr(start, at_ - start);
    if (word.empty()) {
      fail();
      return {};
    }
    skip_spaces();
    if (at_ < text_.size() && text_[at_] == '(') {
      function_value = function(word, depth);
      return {};
    }
    return Operand{std::string(word), false};
  }

  // Each function takes exactly one operand, which must not itself be a function call; an empty
  // call is unknown. Exists resolves a relative path against the current file's directory. It is
  // false for an empty path or one outside the root, and otherwise asks the listing.
  // HasTrailingSlash accepts either slash, and any other function name is unknown.
  Truth function(std::string_view name, int depth) {
    ++at_;  // "("
    std::optional<std::string> argument;
    bool given = false;
    skip_spaces();
    if (!take(")")) {
      std::optional<Truth> nested;
      const Operand value = operand(depth + 1, nested);
      if (nested || !take(")")) return fail();
      argument = value.text;
      given = true;
    }
    if (!given) return Truth::Unknown;
    if (same_text(name, "Exists")) {
      if (!argument) return Truth::Unknown;
      const std::string path = std::string(text::trim(*argument));
      if (path.empty()) return Truth::False;
      const std::string absolute_path = normal_path(path, scope_.this_dir.substr(0, scope_.this_dir.size() - 1));
      if (!paths::relative_to(absolute_path, scope_.root)) return Truth::False;
      return truth(scope_.listing.exists(stdfs::path(absolute_path)));
    }
    if (same_text(name, "HasTrailingSlash")) {
      if (!argument) return Truth::Unknown;
      return truth(!argument->empty() && (argument->back() == '/' || argument->back() == '\\'));
    }
    return Truth::Unknown;
  }

  // Marks the condition failed and jumps to the end, so every level above stops reading and value
  // reports unknown.
  Truth fail() {
    failed_ = true;
    at_ = text_.size();
    return Truth::Unknown;
  }

  std::string_view text_;
  const Scope& scope_;
  // The reading position in text_, which only moves forward.
  std::size_t at_ = 0;
  bool failed_ = false;
};

// ---------------------------------------------------------------------------
// One evaluation.

// Imports nested deeper than this are not followed, nor Choose elements.
constexpr std::size_t kMaxImportDepth = 32;

// A build's global properties.
struct Globals {
  // Set in every build; target_framework is set only in the builds for one of several frameworks.
  std::string configuration;
  std::optional<std::string> target_framework;
};

// What every build of a project adds to: the references and what could not
// be evaluated, each once.
struct Collected {
  // The ProjectEvaluation that every build reports into.
  ProjectEvaluation& project;
  // Per element (its file and offset), its place in project.project_references.
  std::map<std::pair<std::string, std::ptrdiff_t>, std::vector<std::size_t>> references;
  // The ids of package references already reported.
  std::set<std::string, std::less<>> packages;
  std::set<std::string, std::less<>> unevaluated;
  std::set<std::string, std::less<>> unknown;
  // False during the outer evaluation, which only learns the frameworks, so conditions and Compile
  // items met there are not reported.
  bool record_unknown = true;

  // Each text is reported once across all builds, in the order first met.
  void add_unknown(std::string_view condition) {
    if (record_unknown && unknown.emplace(condition).second) project.unknown_conditions.emplace_back(condition);
  }
  void add_unevaluated(std::string_view written) {
    if (record_unknown && unevaluated.emplace(written).second) project.unevaluated.emplace_back(written);
  }
};

// Where an element stands: its file, for $(MSBuildThisFile…) and lines.
struct Place {
  // Points into the ImportCache, which keeps the document alive.
  const Document* document = nullptr;
  std::string file;  // absolute, normal
  std::string dir;   // absolute, normal, with a trailing "/"
  // The file as it was given, recorded on the references it declares.
  stdfs::path manifest;
};

// Matches the attribute name ignoring case. A missing attribute and an empty one both give empty
// text, which is why has_attribute exists. The view points into the parsed document.
std::string_view attribute(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_attribute attribute : node.attributes()) {
    if (same_text(attribute.name(), name)) return attribute.value();
  }
  return {};
}

bool has_attribute(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_attribute attribute : node.attributes()) {
    if (same_text(attribute.name(), name)) return true;
  }
  return false;
}

// A child element's text, by name.
std::optional<std::string_view> metadata(pugi::xml_node node, std::string_view name) {
  // Takes the first child element whose name matches ignoring case; gives none when there is no
  // such child.
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_element && same_text(child.name(), name)) return std::string_view(child.text().get());
  }
  return std::nullopt;
}

// Evaluates one build of a project: its properties, the files it imported and its Compile items.
// run must come before build or target_frameworks, which read what run set.
class Evaluation {
 public:
  Evaluation(const stdfs::path& project_file, const stdfs::path& root, const support::TreeListing& listing,
             ImportCache& imports, Globals globals, Collected& collected)
      : listing_(listing),
        imports_(imports),
        boundary_(root),
        collected_(collected),
        root_(normal_path(paths::to_text(root), "")),
        absolute_root_(normal_path(paths::to_text(absolute(root)), "")) {
    // The project's directory, absolute and normal; Compile paths are resolved against it even
    // when their item sits in an imported file.
    project_dir_ = normal_path(paths::to_text(absolute(project_file.parent_path())), "");
    const std::string name(paths::file_stem(project_file.native()).value_or(""));
    set("MSBuildProjectDirectory", project_dir_);
    set("MSBuildProjectName", name);
    set("MSBuildProjectFile", paths::to_text(project_file.filename()));
    set("MSBuildProjectFullPath", normal_path(paths::to_text(absolute(project_file)), ""));
    set("AssemblyName", name);
    set("RootNamespace", name);
    set("DefineConstants", std::string());
    set("Platform", std::string("AnyCPU"));
    set("_DirectoryBuildPropsFile", std::string("Directory.Build.props"));
    set("_DirectoryBuildTargetsFile", std::string("Directory.Build.targets"));
    // A build's global properties stand whatever the files set.
    set("Configuration", globals.configuration);
    // Global names are kept in lower case, the form assign looks them up by; set, which seeds
    // them, bypasses the check.
    globals_.insert("configuration");
    if (globals.target_framework) {
      set("TargetFramework", *globals.target_framework);
      globals_.insert("targetframework");
    }
  }

  // Both passes over the project file whose parsed text is `document`.
  void run(const stdfs::path& project_file, const Document& document) {
    // The Directory.Build files are looked for before anything is read, and their paths are
    // published as properties. A file whose document cannot be read is passed over.
    const stdfs::path directory = project_file.parent_path();
    const std::optional<stdfs::path> props = build_file(directory, "Directory.Build.props");
    const std::optional<stdfs::path> targets = build_file(directory, "Directory.Build.targets");
    if (props) found("DirectoryBuildPropsPath", *props);
    if (targets) found("DirectoryBuildTargetsPath", *targets);
    const pugi::xml_node project = document.xml.document_element();
    // The project counts as an SDK project when its root element has an Sdk attribute or an Sdk
    // child; Import and Sdk elements met later can also set this.
    sdk_ = has_attribute(project, "Sdk") || project.child("Sdk");
    if (props) {
      if (const Document* imported = imports_.document(*props, boundary_)) read(*imported, *props);
    }
    read(document, project_file);
    // The SDK's targets work out the framework's parts before the
    // Directory.Build.targets they import.
    framework_properties();
    if (targets) {
      if (const Document* imported = imports_.document(*targets, boundary_)) read(*imported, *targets);
    }
    // Item groups are read in the order they were met across all files, so an item sees properties
    // assigned after it.
    for (const Pending& pending : items_) read_items(pending);
  }

  ProjectItems build() const {
    ProjectItems out;
    // Default Compile items stay on unless EnableDefaultCompileItems is "false", trimmed and in
    // any case.
    out.default_items = !same_text(text::trim(known("EnableDefaultCompileItems")), "false");
    out.compile = compile_;
    out.define_constants = conditional::parse_define_constants(known("DefineConstants"));
    if (sdk_) {
      // The SDK's implicit symbols: the configuration's name, TRACE, and
      // those of the target framework.
      std::string configuration = upper(known("Configuration"));
      // The configuration becomes a symbol in upper case, with "-" and "." turned into "_":
      // "Release" gives RELEASE and "My.Config" gives MY_CONFIG.
      std::replace(configuration.begin(), configuration.end(), '-', '_');
      std::replace(configuration.begin(), configuration.end(), '.', '_');
      if (!configuration.empty()) out.define_constants.insert(configuration);
      out.define_constants.insert("TRACE");
      for (const std::string& symbol : target_framework_symbols(known("TargetFramework"))) {
        out.define_constants.insert(symbol);
      }
    }
    return out;
  }

  // The target frameworks of a project building for several, in order.
  std::vector<std::string> target_frameworks() const {
    // TargetFrameworks is split at ";" and trimmed, with blanks and repeats dropped: "net8.0;
    // net48;net8.0" gives net8.0 and net48.
    std::vector<std::string> out;
    const std::string written = known("TargetFrameworks");
    for (std::string_view piece : text::split(written, ";")) {
      piece = text::trim(piece);
      if (!piece.empty() && std::find(out.begin(), out.end(), piece) == out.end()) out.emplace_back(piece);
    }
    return out;
  }

 private:
  // An item group held for the second pass, with the place it was read in; its node stays valid
  // while the ImportCache keeps the document.
  struct Pending {
    pugi::xml_node group;
    Place place;
  };

  // An unset property and one with an unknown value both read as empty.
  std::string known(std::string_view name) const {
    const auto found = properties_.find(lower(name));
    if (found == properties_.end() || !found->second) return std::string();
    return found->second->text;
  }

  // Stores a value directly, even over a global; none marks the value unknown.
  void set(std::string_view name, std::optional<std::string> value) {
    properties_[lower(name)] = value ? std::optional<Value>(Value{std::move(*value), false}) : std::nullopt;
  }

  // Handles what files assign. A global property keeps its value, so
  // <Configuration>Release</Configuration> leaves Debug in the Debug build. An unexpandable value
  // is stored as unknown, which makes later uses of it unknown too.
  void assign(std::string_view name, std::optional<Value> value) {
    std::string key = lower(name);
    if (globals_.contains(key)) return;
    properties_[std::move(key)] = std::move(value);
  }

  void found(std::string_view property, const stdfs::path& file) {
    set(property, normal_path(paths::to_text(absolute(file)), ""));
  }

  // Fills what the SDK derives from TargetFramework, only where no file set the property, even to
  // an unknown value. net48 gives .NETFramework and v4.8; net8.0-windows gives .NETCoreApp, v8.0
  // and WINDOWS.
  void framework_properties() {
    const std::optional<Moniker> moniker = parse_moniker(known("TargetFramework"));
    if (!moniker) return;
    const auto fill = [&](std::string_view name, std::string value) {
      if (!properties_.contains(lower(name))) set(name, std::move(value));
    };
    fill("TargetFrameworkIdentifier", moniker->family == Moniker::Family::Framework  ? ".NETFramework"
                                      : moniker->family == Moniker::Family::Standard ? ".NETStandard"
                                                                                     : ".NETCoreApp");
    fill("TargetFrameworkVersion", "v" + std::to_string(moniker->major) + "." + std::to_string(moniker->minor) +
                                       (moniker->patch != 0 ? "." + std::to_string(moniker->patch) : std::string()));
    fill("TargetPlatformIdentifier", moniker->platform);
  }

  Place place_of(const Document& document, const stdfs::path& file) const {
    Place place;
    place.document = &document;
    place.file = normal_path(paths::to_text(absolute(file)), "");
    // The directory keeps a trailing "/": /w/App/App.csproj gives /w/App/.
    place.dir = with_trailing_slash(place.file.substr(0, place.file.rfind('/')));
    place.manifest = file;
    return place;
  }

  // The scope holds properties_ by reference, so an expansion sees every assignment made before
  // it.
  Scope scope(const Place& place) const { return Scope{properties_, place.file, place.dir, absolute_root_, listing_}; }

  // Whether an element's Condition holds; one that cannot be evaluated
  // holds and is named.
  bool holds(pugi::xml_node node, const Place& place) {
    // Only a condition that is definitely false excludes the element.
    const std::string_view condition = attribute(node, "Condition");
    if (text::trim(condition).empty()) return true;
    // The temporary Scope lives until the end of this full expression, which is as long as the
    // Condition needs it.
    const Truth value = Condition(condition, scope(place)).value();
    if (value == Truth::Unknown) collected_.add_unknown(text::trim(condition));
    return value != Truth::False;
  }

  // The first pass over a file: its properties, imports and choices; its
  // item groups wait for the second.
  void read(const Document& document, const stdfs::path& file) {
    // imported_ is keyed by the absolute, normal path, so two spellings of one file count as one
    // import.
    const Place place = place_of(document, file);
    // MSBuild imports a file once per project (a loop or a second import is
    // passed over with a warning of its own).
    if (depth_ >= kMaxImportDepth || !imported_.insert(place.file).second) return;
    // depth_ goes back down after each read, so only the chain of imports leading to a file counts
    // against kMaxImportDepth.
    ++depth_;
    read_children(document.xml.document_element(), place, 0);
    --depth_;
  }

  void read_children(pugi::xml_node parent, const Place& place, std::size_t choose_depth) {
    // Children are handled in document order, so a property sees only what earlier elements set.
    // Item groups are only collected here, whatever their condition; it is checked in the second
    // pass.
    for (pugi::xml_node node : parent.children()) {
      if (node.type() != pugi::node_element) continue;
      const std::string_view kind = node.name();
      if (kind == "PropertyGroup") {
        if (holds(node, place)) read_properties(node, place);
      } else if (kind == "ItemGroup") {
        items_.push_back(Pending{node, place});
      } else if (kind == "Import") {
        read_import(node, place);
      } else if (kind == "ImportGroup") {
        if (!holds(node, place)) continue;
        for (pugi::xml_node import : node.children("Import")) read_import(import, place);
      } else if (kind == "Choose") {
        // choose_depth counts Choose elements nested within one another.
        if (choose_depth >= kMaxImportDepth) continue;
        for (pugi::xml_node branch : node.children()) {
          if (branch.type() != pugi::node_element) continue;
          const std::string_view branch_kind = branch.name();
          // The first branch in document order that holds is read and the rest are skipped. A When
          // whose condition is unknown holds, so it is taken ahead of any later branch.
          if (branch_kind == "Otherwise" || (branch_kind == "When" && holds(branch, place))) {
            read_children(branch, place, choose_depth + 1);
            break;
          }
        }
      } else if (kind == "Sdk") {
        sdk_ = true;
      }
    }
  }

  void read_properties(pugi::xml_node group, const Place& place) {
    // The caller checks the group's condition; each property's own condition is checked here.
    // Values are trimmed and expanded with what is set so far, so after <A>x</A>, <B>$(A)y</B>
    // gives B the value xy.
    for (pugi::xml_node property : group.children()) {
      if (property.type() != pugi::node_element || !holds(property, place)) continue;
      assign(property.name(), expand(text::trim(property.text().get()), scope(place)));
    }
  }

  void read_import(pugi::xml_node node, const Place& place) {
    // An Sdk import only marks the project as an SDK project; nothing is read for it.
    if (has_attribute(node, "Sdk")) {
      sdk_ = true;
      return;
    }
    if (!holds(node, place)) return;
    std::optional<Value> project = expand(text::trim(attribute(node, "Project")), scope(place));
    // An import is not followed when its path is unknown, made with an unset property, empty, or a
    // wildcard.
    if (!project || project->undefined || project->text.empty() || has_wildcard(project->text)) return;
    // The path is taken relative to the importing file's directory:
    // "$(MSBuildThisFileDirectory)../common.props" in /w/a/x.props names /w/common.props.
    const std::string absolute_path = normal_path(project->text, place.dir.substr(0, place.dir.size() - 1));
    // A path below the root is put back under the root as it was given before the listing is
    // asked.
    const stdfs::path file(as_given(absolute_path));
    if (!listing_.is_file(file)) return;
    if (const Document* imported = imports_.document(file, boundary_)) read(*imported, file);
  }

  // The second pass over an item group, with the final properties.
  void read_items(const Pending& pending) {
    // The group's condition is evaluated again, now with the final properties.
    if (!holds(pending.group, pending.place)) return;
    for (pugi::xml_node item : pending.group.children()) {
      if (item.type() != pugi::node_element) continue;
      const std::string_view kind = item.name();
      // Only these three item kinds are read; all others are skipped.
      if (kind != "Compile" && kind != "ProjectReference" && kind != "PackageReference") continue;
      if (!holds(item, pending.place)) continue;
      if (kind == "Compile") {
        read_compile(item, pending.place);
      } else if (kind == "ProjectReference") {
        read_project_reference(item, pending.place);
      } else if (has_attribute(item, "Include")) {
        const std::string_view written = attribute(item, "Include");
        std::optional<Value> value = expand(written, scope(pending.place));
        // A package id that cannot be expanded, or that uses an unset property, is kept as
        // written. Ids are reported once across every build, in their first spelling.
        const std::string id(text::trim(value && !value->undefined ? std::string_view(value->text) : written));
        if (!id.empty() && collected_.packages.insert(id).second) collected_.project.package_references.push_back(id);
      }
    }
  }

  void read_project_reference(pugi::xml_node item, const Place& place) {
    // Include may name several projects separated by ";". ReferenceOutputAssembly comes from a
    // child element, overridden by an attribute of that name. Only "false", after expansion and
    // ignoring case, turns it off.
    if (!has_attribute(item, "Include")) return;
    const std::string_view written = attribute(item, "Include");
    const Scope here = scope(place);
    std::optional<Value> value = expand(written, here);
    const std::string list = value && !value->undefined ? value->text : std::string(written);
    std::optional<std::string_view> output = metadata(item, "ReferenceOutputAssembly");
    if (has_attribute(item, "ReferenceOutputAssembly")) output = attribute(item, "ReferenceOutputAssembly");
    bool output_assembly = true;
    if (output) {
      std::optional<Value> expanded = expand(*output, here);
      output_assembly = !same_text(text::trim(expanded ? std::string_view(expanded->text) : *output), "false");
    }
    const std::ptrdiff_t offset = item.offset_debug();
    // Entries are keyed by file and element offset, so the same element met in a later build
    // updates its earlier entries piece by piece instead of adding more. output_assembly stays
    // true once any build had it true.
    std::vector<std::size_t>& places = collected_.references[{place.file, offset}];
    std::size_t index = 0;
    for (std::string_view piece : text::split(list, ";")) {
      piece = text::trim(piece);
      if (piece.empty()) continue;
      if (index < places.size()) {
        ProjectReferenceItem& known = collected_.project.project_references[places[index]];
        known.output_assembly = known.output_assembly || output_assembly;
      } else {
        places.push_back(collected_.project.project_references.size());
        collected_.project.project_references.push_back(ProjectReferenceItem{
            text::replace_all(piece, "\\", "/"), place.manifest, place.document->line_of(offset), output_assembly});
      }
      ++index;
    }
  }

  void read_compile(pugi::xml_node item, const Place& place) {
    const bool include = has_attribute(item, "Include");
    if (!include && !has_attribute(item, "Remove")) return;  // Update changes metadata only
    CompileItem compile;
    // An item with no Include but with a Remove removes files; Exclude is read only for Include.
    compile.remove = !include;
    const std::string_view written = attribute(item, include ? "Include" : "Remove");
    const Scope here = scope(place);
    bool known = paths_of(written, here, compile.paths);
    if (known && include && has_attribute(item, "Exclude")) known = paths_of(attribute(item, "Exclude"), here, compile.excludes);
    // An Include that cannot be worked out is named as unevaluated; an unknown Remove is dropped
    // silently.
    if (!known) {
      if (include) collected_.add_unevaluated(written);
      return;
    }
    if (!compile.paths.empty()) compile_.push_back(std::move(compile));
  }

  bool paths_of(std::string_view list, const Scope& scope, std::vector<std::string>& out) const {
    for (std::string_view piece : text::split(list, ";")) {
      piece = text::trim(piece);
      if (piece.empty()) continue;
      std::optional<Value> expanded = expand(piece, scope);
      if (!expanded || expanded->undefined) return false;
      for (std::string_view path : text::split(expanded->text, ";")) {
        path = text::trim(path);
        if (!path.empty()) out.push_back(as_given(normal_path(path, project_dir_)));
      }
    }
    return true;
  }

  std::string as_given(std::string absolute_path) const {
    const std::optional<std::string_view> rest = paths::relative_to(absolute_path, absolute_root_);
    // A path outside the root stays absolute.
    if (!rest) return absolute_path;
    return normal_path(std::string(*rest), root_);
  }

  // The Directory.Build file of that name MSBuild imports for a project in
  // `directory`: the nearest one at or above it, not above the root. Those
  // above it come in through its own imports.
  std::optional<stdfs::path> build_file(const stdfs::path& directory, std::string_view name) const {
    // The root check compares path components. The search also stops at the top of the file
    // system, and before a parent that lies outside the root.
    for (stdfs::path at = directory;;) {
      const stdfs::path candidate = at / std::string(name);
      if (listing_.is_file(candidate)) return candidate;
      if (paths::components(paths::to_text(at)) == paths::components(root_) || !at.has_parent_path() ||
          at.parent_path() == at || !paths::relative_to(paths::to_text(at.parent_path()), root_)) {
        return std::nullopt;
      }
      at = at.parent_path();
    }
  }

  // Falls back to the path as given when it cannot be made absolute.
  static stdfs::path absolute(const stdfs::path& path) {
    std::error_code error;
    stdfs::path out = stdfs::absolute(path, error);
    return error ? path : out;
  }

  const support::TreeListing& listing_;
  ImportCache& imports_;
  // Given to the ImportCache for each file it reads.
  RootBoundary boundary_;
  Collected& collected_;
  // The root as given, normal, and its absolute form; paths under the root are turned back into
  // the first.
  std::string root_;
  std::string absolute_root_;
  std::string project_dir_;
  Properties properties_;
  std::set<std::string, std::less<>> globals_;
  bool sdk_ = false;
  // The item groups set aside by the first pass, in the order they were met.
  std::vector<Pending> items_;
  std::vector<CompileItem> compile_;
  // The files read so far, and how deep the imports being read are nested.
  std::set<std::string, std::less<>> imported_;
  std::size_t depth_ = 0;
};

// Whether one component matches a pattern component of "*" and "?".
bool component_matches(std::string_view pattern, std::string_view name) {
  // Slashes never reach this, because matches splits the path at them first.
  return text::matches_wildcards(pattern, name);
}

std::unique_ptr<Document> parse_document(std::string text) {
  // A document is returned even when the XML is broken; broken then records the parser's message
  // with its line.
  auto document = std::make_unique<Document>();
  document->text = std::move(text);
  // The text is UTF-8 (a UTF-16 file was turned into it), whatever its
  // declaration says.
  const pugi::xml_parse_result result = document->xml.load_buffer(document->text.data(), document->text.size(),
                                                                  pugi::parse_default, pugi::encoding_utf8);
  if (!result) {
    document->broken = std::string(result.description()) + " at line " +
                       std::to_string(document->line_of(result.offset));
  }
  return document;
}

}  // namespace

// Defaulted here, where Document is complete, because the cache owns its documents through
// unique_ptr.
ImportCache::ImportCache() = default;
ImportCache::~ImportCache() = default;
ImportCache::ImportCache(ImportCache&&) noexcept = default;
ImportCache& ImportCache::operator=(ImportCache&&) noexcept = default;

// Looks the file up by its path text. A file that cannot be read is stored as null, so it is tried
// only once and gives null every time.
const ImportCache::Document* ImportCache::document(const stdfs::path& file, const RootBoundary& boundary) {
  const std::string key = paths::to_text(file);
  auto found = documents_.find(key);
  if (found != documents_.end()) return found->second.get();
  std::unique_ptr<Document> parsed;
  if (support::Result<std::string> read = read_workspace_file(file, boundary)) parsed = parse_document(std::move(*read));
  return documents_.emplace(key, std::move(parsed)).first->second.get();
}

// Used for the project file, whose text the caller already has. A parsed entry is reused and the
// text ignored, while a missing or null entry is replaced by parsing the text, so the result is
// never null.
const ImportCache::Document* ImportCache::document(const stdfs::path& file, std::string_view text) {
  const std::string key = paths::to_text(file);
  auto found = documents_.find(key);
  if (found != documents_.end() && found->second) return found->second.get();
  return (documents_[key] = parse_document(std::string(text))).get();
}

ProjectEvaluation read_project_items(const stdfs::path& project_file, std::string_view text, const stdfs::path& root,
                                     const support::TreeListing& listing, ImportCache& imports) {
  ProjectEvaluation project;
  const Document* document = imports.document(project_file, text);
  // A broken project is reported and is still evaluated over what was parsed.
  if (document->broken) project.broken.push_back(paths::to_text(project_file) + ": " + *document->broken);
  // Shared by every build below, so their references, packages and unknown conditions merge, each
  // reported once.
  Collected collected{project, {}, {}, {}, {}, true};
  const auto evaluate = [&](Globals globals) {
    Evaluation evaluation(project_file, root, listing, imports, std::move(globals), collected);
    evaluation.run(project_file, *document);
    return evaluation;
  };
  // The outer build names the target frameworks; a project building for
  // several is then built once for each, and only those builds compile.
  collected.record_unknown = false;
  // The outer evaluation runs as Debug with no framework set, only to read TargetFrameworks.
  const std::vector<std::string> frameworks = evaluate(Globals{"Debug", std::nullopt}).target_frameworks();
  collected.record_unknown = true;
  // Builds run Debug, then Release, and within each one, every framework in its written order, so
  // TargetFrameworks "net8.0;net48" gives four builds. With no TargetFrameworks, each
  // configuration gets one build with whatever TargetFramework the files set.
  for (const char* configuration : {"Debug", "Release"}) {
    if (frameworks.empty()) {
      project.builds.push_back(evaluate(Globals{configuration, std::nullopt}).build());
      continue;
    }
    for (const std::string& framework : frameworks) {
      project.builds.push_back(evaluate(Globals{configuration, framework}).build());
    }
  }
  // Builds that come out alike are one.
  std::vector<ProjectItems> distinct;
  // Equal builds collapse into the first of them, keeping their order.
  for (ProjectItems& build : project.builds) {
    if (std::find(distinct.begin(), distinct.end(), build) == distinct.end()) distinct.push_back(std::move(build));
  }
  project.builds = std::move(distinct);
  return project;
}

// Empty for a moniker that cannot be parsed. net48 gives NETFRAMEWORK, NET48 and NET20_OR_GREATER
// up to NET48_OR_GREATER. netstandard2.0 gives NETSTANDARD, NETSTANDARD2_0 and
// NETSTANDARD1_0_OR_GREATER up to NETSTANDARD2_0_OR_GREATER.
conditional::Symbols target_framework_symbols(std::string_view written) {
  conditional::Symbols out;
  const std::optional<Moniker> moniker = parse_moniker(written);
  if (!moniker) return out;
  const int version = moniker->version();
  switch (moniker->family) {
    case Moniker::Family::Framework:
      out.insert("NETFRAMEWORK");
      out.insert(framework_symbol(moniker->major, moniker->minor, moniker->patch));
      for (const auto& known : kFrameworkVersions) {
        if (known[0] * 10000 + known[1] * 100 + known[2] <= version) {
          out.insert(framework_symbol(known[0], known[1], known[2]) + "_OR_GREATER");
        }
      }
      break;
    case Moniker::Family::Standard:
      out.insert("NETSTANDARD");
      out.insert(two_part("NETSTANDARD", moniker->major, moniker->minor));
      for (const auto& known : kStandardVersions) {
        if (known[0] * 10000 + known[1] * 100 <= version) out.insert(two_part("NETSTANDARD", known[0], known[1]) + "_OR_GREATER");
      }
      break;
    case Moniker::Family::Core:
      out.insert("NETCOREAPP");
      for (const auto& known : kCoreVersions) {
        if (known[0] * 10000 + known[1] * 100 <= version) out.insert(two_part("NETCOREAPP", known[0], known[1]) + "_OR_GREATER");
      }
      // netcoreapp monikers stop here with their own symbol, such as NETCOREAPP3_1.
      if (moniker->major < 5) {
        out.insert(two_part("NETCOREAPP", moniker->major, moniker->minor));
        break;
      }
      // Applies from version 5 on. net8.0 gives NETCOREAPP with every NETCOREAPP…_OR_GREATER up to
      // 3_1, then NET, NET8_0 and NET5_0_OR_GREATER through NET8_0_OR_GREATER.
      out.insert("NET");
      out.insert(two_part("NET", moniker->major, moniker->minor));
      for (int major = 5; major <= moniker->major; ++major) out.insert(two_part("NET", major, 0) + "_OR_GREATER");
      break;
  }
  // The platform adds its own symbol, such as WINDOWS.
  if (!moniker->platform.empty()) out.insert(moniker->platform);
  return out;
}

std::string normal_path(std::string_view written, std::string_view base) {
  // Backslashes become slashes, and a relative path is joined to base. "." and empty pieces drop
  // out. ".." removes the piece before it, is lost above an absolute root, and is kept at the
  // front of a relative path. The trailing "/" is dropped and an empty result becomes ".":
  // ("..\lib\x.cs", "/w/app") gives /w/lib/x.cs, ("a/../../x", "") gives ../x, and ("a/..", "")
  // gives ".".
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
  // Matches component by component: "**" stands for any number of components, none included, and
  // other components match with "*" and "?".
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
        // Once "**" is met at the smallest reached j, every later position is reached, so the
        // other j need not be looked at.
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
  // With default items off, the default files are dropped; without Compile items, the defaults
  // come back unchanged.
  if (!items.default_items) defaults.clear();
  if (items.compile.empty()) return defaults;
  std::vector<std::pair<std::string, stdfs::path>> files;  // normal text, path
  std::set<std::string, std::less<>> taken;
  // Files are kept once each, by normal path, in the order first added.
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
      // A Remove takes out every file added so far that matches any of its patterns, and frees its
      // key so a later Include can add it back.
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
        // A literal path is kept only if it is a C# source the listing has, inside the boundary,
        // not excluded and not ignored.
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
        // Only the part below the base is checked for bin and obj directories, so a base lying
        // under one still yields files.
        const std::string_view below = std::string_view(key).substr(base.size());
        if (below.find("/bin/") != std::string_view::npos || below.find("/obj/") != std::string_view::npos) continue;
        // Links that the boundary places outside are skipped.
        if (entry.is_link && boundary.outside(entry.path)) continue;
        if (matches(pattern, key) && !excluded(item.excludes, key)) found.push_back(entry);
      }
      // Each pattern's matches are added in path order, so the result does not depend on the walk
      // order.
      support::sort_entries_by_path(found);
      for (const support::WalkEntry& file : found) add(file.path);
    }
  }
  std::vector<stdfs::path> out;
  out.reserve(files.size());
  for (auto& [key, file] : files) out.push_back(std::move(file));
  return out;
}

// Compiles a pattern fixed in the code. An invalid pattern prints its error and aborts, so a
// caller always gets a compiled regex.
support::Regex fixed_regex(std::string_view pattern) {
  support::Result<support::Regex> compiled = support::Regex::compile(pattern);
  if (!compiled) {
    std::fprintf(stderr, "invalid pattern %.*s: %s\n", static_cast<int>(pattern.size()), pattern.data(),
                 compiled.error().message.c_str());
    std::abort();
  }
  return std::move(compiled).value();
}

// The extension must be exactly "cs", so X.CS is not a source.
bool is_csharp_source(std::string_view name) { return paths::extension(name) == "cs"; }

}  // namespace quillbarrow::scanner::csharp::msbuild
