/*
 * Reads the convention plugins of a Gradle build (buildSrc and included builds), its version
 * catalog and its root build script into tables that are then asked about each module. read
 * collects the texts through the tree listing, and from_texts parses them into helper extension
 * functions by name, precompiled script plugins by file name and registered plugin classes by id.
 * Each is a Declared recording dependencies, applied ids and called helpers, and read_reach splits
 * what reaches its own project from what reaches its subprojects. dependencies_of follows a module
 * script's applies and calls through a work list to the dependencies they declare, while
 * source_roots follows the same graph, adds what folders above the module give their subprojects,
 * and matches the reached source templates against the listing.
 */
#include "scanner/jvm/convention_plugins.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "scanner/jvm/build.h"
#include "scanner/jvm/sources.h"
#include "scanner/toml_file.h"
#include "scanner/workspace_reads.h"
#include "support/paths.h"
#include "support/regex.h"
#include "support/text.h"
#include "support/tree_listing.h"

namespace quillbarrow::scanner::jvm {
namespace {

namespace stdfs = std::filesystem;
namespace text = support::text;

// How a version catalog alias is written after "libs." or "libs.plugins.":
// its "-" and "_" read as ".".
std::string catalog_key(std::string_view alias) {
  // Both separators fold into dots, so "kotlin-jvm" and "kotlin_jvm" both become "kotlin.jvm", the
  // form an accessor such as libs.plugins.kotlin.jvm writes.
  std::string key(alias);
  std::replace(key.begin(), key.end(), '-', '.');
  std::replace(key.begin(), key.end(), '_', '.');
  return key;
}

// The end of the bracketed stretch opening at `open` (one past its closing
// bracket), none when it does not close within `most` bytes.
std::optional<std::size_t> closing(std::string_view source, std::size_t open, char opens, char closes,
                                   std::size_t most = std::string_view::npos) {
  std::size_t depth = 0;
  // The scan stops at open + most or at the end of the source, whichever comes first; with the
  // default npos the whole rest is scanned.
  const std::size_t end = most < source.size() - open ? open + most : source.size();
  for (std::size_t i = open; i < end; ++i) {
    if (source[i] == opens) {
      ++depth;
    } else if (source[i] == closes && --depth == 0) {
      return i + 1;
    }
  }
  return std::nullopt;
}

// The bodies of the extension functions a source declares, by name:
// "fun Receiver.name(...) { body }" (a helper a build script calls on its
// dependencies block or project), or "fun Receiver.name(...) = call(...)";
// a member, such as a plugin's apply, is none.
std::vector<std::pair<std::string, std::string_view>> function_bodies(std::string_view source) {
  // Group 1 is the function name after the receiver's dot; generic type lists and a nullable "?"
  // receiver are allowed, and a function with no receiver dot does not match.
  static const support::Regex function =
      fixed_regex(R"re(\bfun\s+(?:<[^>{}]*>\s*)?[\w.]+(?:<[^>{}]*>)?\??\.(\w+)\s*\()re");
  std::vector<std::pair<std::string, std::string_view>> bodies;
  std::size_t from = 0;
  while (std::optional<support::Captures> match = function.find(source, from)) {
    // Searching resumes after the opening parenthesis, and moves past the body once one is found,
    // so functions nested inside a body are not read separately.
    from = match->end();
    // A parameter list is short: its search stops after kMaxParameters
    // bytes, so that functions opened inside one another's parentheses cost
    // no more than that each.
    constexpr std::size_t kMaxParameters = 4096;
    // match->end() - 1 is the "(" the regex ended on.
    const std::optional<std::size_t> parameters = closing(source, match->end() - 1, '(', ')', kMaxParameters);
    if (!parameters) continue;
    // The first "{" or "=" after the parameters opens the body, which passes over a return type
    // such as ": Unit".
    const std::size_t brace = source.find_first_of("{=", *parameters);
    if (brace == std::string_view::npos) continue;
    if (source[brace] == '=') {
      // An expression body that is one call, as short as a parameter list.
      static const support::Regex call = fixed_regex(R"re(\G=\s*[\w.]+\s*\()re");
      // \G anchors the call at the "=" itself, so an expression body that does not start with a
      // call, such as "= 42", gives no body.
      const std::optional<support::Captures> opened = call.find(source, brace);
      if (!opened) continue;
      const std::optional<std::size_t> end = closing(source, opened->end() - 1, '(', ')', kMaxParameters);
      if (!end) continue;
      // The body is the text after "=" up to the call's closing parenthesis, such as "
      // configure(x)".
      bodies.emplace_back(std::string(match->group(1).value_or("")), source.substr(brace + 1, *end - brace - 1));
      from = *end;
      continue;
    }
    const std::optional<std::size_t> end = closing(source, brace, '{', '}');
    // An unclosed brace ends the search, since its scan already reached the end of the source.
    if (!end) break;
    bodies.emplace_back(std::string(match->group(1).value_or("")), source.substr(brace, *end - brace));
    from = *end;
  }
  return bodies;
}

// Suffixes lack their first letter so that plain and prefixed configurations both match:
// "mplementation" covers "implementation" and "testImplementation", "Api" covers
// "testFixturesApi"; "compileOnly" is caught by "ompileOnly", not by "ompile".
bool names_configuration(std::string_view name) {
  for (std::string_view end : {"mplementation", "api", "Api", "ompileOnly", "untimeOnly", "ompile"}) {
    if (name.ends_with(end)) return true;
  }
  return false;
}

}  // namespace

// True when a dependency configuration is given a project whose path is not a literal, or a bare
// name bound by a loop or lambda. "implementation(project(path))" sets group 2 to "path";
// "deps.forEach { api(it) }" sets group 3 to the bound "it"; "implementation(libs.x)" matches
// neither, since "libs" is followed by "."; "implementation(foo)" with foo bound nowhere is false.
bool computes_dependencies(std::string_view text) {
  // What a configuration is given: a project of no literal path, or a
  // plain name (its value only known when the build runs).
  static const support::Regex configured = fixed_regex(
      R"re((?<![\w.$"'])["']?(\w+)["']?(?:\s*\(\s*|[ \t]+)(?:(?:testFixtures|platform)\s*\(\s*)?)re"
      R"re((?:(?:project\s*\.\s*)?project\s*\(\s*(?!["')]|path\s*[:=])([\w$.]+)|(\w+)\s*(?:[),;}\n]|$)))re");
  static const support::Regex added = fixed_regex(
      R"re(\badd\s*\(\s*["']\w+["']\s*,\s*(?:(?:testFixtures|platform)\s*\(\s*)?)re"
      R"re((?:(?:project\s*\.\s*)?project\s*\(\s*(?!["')]|path\s*[:=])([\w$.]+)|(\w+)\s*[,)]))re");
  // The names a loop or a lambda binds.
  static const support::Regex bound = fixed_regex(
      R"re(\bfor\s*\(\s*(?:val\s+|def\s+)?(\w+)\s*(?:in\b|:)|\{\s*(\w+)\s*(?::\s*[\w.<>?]+\s*)?->)re");
  // A cheap test before the regexes: text holding neither "roject" nor "it" returns false at once.
  if (text.find("roject") == std::string_view::npos && text.find("it") == std::string_view::npos) return false;
  // "it" is the implicit lambda parameter, bound whether or not a "->" names it.
  std::set<std::string_view> variables = {"it"};
  for (const support::Captures& match : bound.find_all(text)) {
    // Group 1 is a for-loop variable, group 2 a lambda parameter written before "->".
    variables.insert(match.group(1) ? *match.group(1) : match.group(2).value_or(""));
  }
  for (const support::Captures& match : configured.find_all(text)) {
    // Only names that read as configurations count, so "println(it)" does not.
    if (!names_configuration(match.group(1).value_or(""))) continue;
    if (match.group(2) || variables.contains(match.group(3).value_or(""))) return true;
  }
  // The add("configuration", ...) form is taken whatever the configuration's name.
  for (const support::Captures& match : added.find_all(text)) {
    if (match.group(1) || variables.contains(match.group(2).value_or(""))) return true;
  }
  return false;
}

// Each plugin id the source applies, with its offset so read_reach can tell which block holds it.
// Literal ids come from id(...), apply(plugin = ...), apply plugin: ... and apply(...); catalog
// aliases resolve through plugin_aliases_, id(Some.Constant) through constants_, and backticked
// ids inside a plugins block are taken as written. Unknown aliases and constants are dropped; an
// id matched by two forms appears twice.
std::vector<std::pair<std::size_t, std::string>> ConventionPlugins::applied_ids(std::string_view source) const {
  static const support::Regex applied = fixed_regex(
      R"re((?:\bid\s*\(?\s*|\bapply\s*\(\s*plugin\s*=\s*|\bapply\s+plugin\s*:\s*|\bapply\s*\(\s*)["']([\w.-]+)["'])re");
  static const support::Regex alias = fixed_regex(R"re(\balias\s*\(\s*libs\.plugins\.([\w.]+?)\s*\))re");
  static const support::Regex constant = fixed_regex(R"re(\bid\s*\(\s*[A-Z]\w*(?:\.\w+)*\.(\w+)\s*\))re");
  // A plugins block names a plugin by an identifier in backticks too.
  static const support::Regex plugins_block = fixed_regex(R"re(\bplugins\s*\{)re");
  static const support::Regex quoted = fixed_regex(R"re(`([\w.-]+)`)re");
  // plugins { id("x") apply false } puts a plugin on the class path only.
  static const support::Regex not_applied = fixed_regex(R"re(\G[^\n;]*?\bapply\s*\(?\s*false\b)re");
  std::vector<std::pair<std::size_t, std::string>> ids;
  for (const support::Captures& match : applied.find_all(source)) {
    // \G pins the check to the end of the match and it stays on that line before any ";", so
    // id("x") apply false is skipped.
    if (not_applied.find(source, match.end())) continue;
    ids.emplace_back(match.start(), match.group(1).value_or(""));
  }
  for (const support::Captures& match : alias.find_all(source)) {
    // The lazy group stops at the closing parenthesis, so alias(libs.plugins.kotlin.jvm) looks up
    // "kotlin.jvm", the key catalog_key made of the catalog alias "kotlin-jvm".
    if (const auto id = plugin_aliases_.find(match.group(1).value_or("")); id != plugin_aliases_.end()) {
      ids.emplace_back(match.start(), id->second);
    }
  }
  for (const support::Captures& match : constant.find_all(source)) {
    // Only the last segment is looked up: id(Plugins.Android.APP) uses "APP", the name of a val
    // constant read in from_texts.
    if (const auto id = constants_.find(match.group(1).value_or("")); id != constants_.end()) {
      ids.emplace_back(match.start(), id->second);
    }
  }
  for (const support::Captures& block : plugins_block.find_all(source)) {
    // block.end() - 1 is the plugins block's "{".
    const std::optional<std::size_t> end = closing(source, block.end() - 1, '{', '}');
    if (!end) continue;
    const std::string_view body = source.substr(block.end(), *end - block.end());
    for (const support::Captures& match : quoted.find_all(body)) {
      // Offsets inside the body are shifted back to offsets in the whole source.
      ids.emplace_back(block.end() + match.start(), match.group(1).value_or(""));
    }
  }
  return ids;
}

// The dependencies, plugin ids and helper calls a text declares, and whether it computes
// dependencies. A dependency is a configuration written as add("c", ...), "c"(...) or a bare word
// before an optional "(", then an optional testFixtures or platform wrapper, then project(...)
// with a literal path (optionally after path = or path:) or a catalog accessor libs.x.
ConventionPlugins::Declared ConventionPlugins::read_declared(std::string_view source) const {
  static const support::Regex dependency = fixed_regex(
      R"re((?:\badd\s*\(\s*["'](\w+)["']\s*,\s*|["'](\w+)["']\s*\(\s*|(?<![\w"'])(\w+)\s*\(?\s*))re"
      R"re((?:(?:testFixtures|platform)\s*\(\s*)?)re"
      R"re((?:(?:project\s*\.\s*)?project\s*\(\s*(?:path\s*[:=]\s*)?["']:?([\w.:-]*)["']|libs\.([A-Za-z_][\w.]*)))re");
  static const support::Regex call = fixed_regex(R"re((?<![\w.])([A-Za-z_]\w*)\s*\()re");
  constexpr std::array<std::string_view, 6> kNoConfiguration = {"project", "projects", "testFixtures",
                                                                "platform", "add",      "dependencies"};
  Declared declared;
  declared.computes = computes_dependencies(source);
  for (const support::Captures& match : dependency.find_all(source)) {
    std::string_view configuration = match.group(1).value_or("");
    if (configuration.empty()) configuration = match.group(2).value_or("");
    if (configuration.empty()) configuration = match.group(3).value_or("");
    // The bare-word form can capture a word that is no configuration, such as the wrapper name in
    // testFixtures(project(":a")) written on its own; such matches are skipped.
    if (std::find(kNoConfiguration.begin(), kNoConfiguration.end(), configuration) != kNoConfiguration.end()) continue;
    // names_tests on the configuration decides whether the dependency is listed as a test one.
    const bool test = names_tests(configuration);
    if (const std::optional<std::string_view> path = match.group(4)) {
      // The regex leaves out the leading ":" and the rest become folders: project(":lib:core")
      // gives "lib/core"; an empty path, as in project(":"), is dropped.
      std::string project = text::replace_all(*path, ":", "/");
      if (!project.empty()) declared.dependencies.emplace_back(std::move(project), test);
    } else if (const auto library = libraries_.find(match.group(5).value_or("")); library != libraries_.end()) {
      declared.dependencies.emplace_back(library->second, test);
    }
  }
  // Offsets matter only to read_reach; here just the ids are kept.
  for (auto& [at, id] : applied_ids(source)) declared.applies.push_back(std::move(id));
  // Calls go through a set, so each known helper is listed once, in name order, and calls to
  // functions that are not helpers are left out.
  std::set<std::string_view> called;
  for (const support::Captures& match : call.find_all(source)) called.insert(match.group(1).value_or(""));
  for (std::string_view name : called) {
    if (helpers_.contains(name)) declared.calls.emplace_back(name);
  }
  return declared;
}

namespace {

// The source directory templates of a plugin's or helper's text: each
// kotlin.srcDir / java.srcDir(s) of a quoted path relative to the module,
// its folders split, a "$name" folder taking the literal values `name` is
// given (val name = "a", or = if (...) "a" else "b"), any folder otherwise.
// A path that starts from another directory ($rootDir, $buildDir) or holds a
// folder of text and a variable together is passed over.
// Each with its offset in the source.
std::vector<std::pair<std::size_t, std::vector<std::vector<std::string>>>> source_templates(std::string_view source) {
  // Example: with val flavor = if (x) "free" else "paid", kotlin.srcDir("src/$flavor/kotlin")
  // gives [["src"], ["free", "paid"], ["kotlin"]]; a "$variant" folder with no literal values
  // gives an empty list, which source_roots reads as any folder; "$rootDir/gen" and "src/gen$x"
  // are passed over.
  std::vector<std::pair<std::size_t, std::vector<std::vector<std::string>>>> into;
  static const support::Regex call =
      fixed_regex(R"re((?<![\w$])(?:kotlin|java)\s*\.\s*srcDirs?\s*\(\s*"([^"]*)"\s*\))re");
  static const support::Regex value =
      fixed_regex(R"re(\bva[lr]\s+(\w+)\s*(?::\s*String\s*)?=\s*(?:if\s*\((?:[^()\n]|\([^()\n]*\))*\)\s*"([^"$]*)"\s*else\s*"([^"$]*)"|"([^"$]*)"))re");
  // Comments are stripped first, so a commented-out srcDir or val is not read.
  const std::string text = without_comments(source);
  std::map<std::string, std::vector<std::string>, std::less<>> values;
  for (const support::Captures& match : value.find_all(text)) {
    // A name assigned in several places collects the values of each; a string holding "$" is not
    // matched as a value.
    std::vector<std::string>& taken = values[std::string(match.group(1).value_or(""))];
    // Groups 2 and 3 are the if and else branches, group 4 a plain literal; empty strings add
    // nothing.
    for (int group : {2, 3, 4}) {
      if (std::optional<std::string_view> one = match.group(group); one && !one->empty()) taken.emplace_back(*one);
    }
  }
  for (const support::Captures& match : call.find_all(text)) {
    std::string_view written = match.group(1).value_or("");
    // A path written from the project directory counts as relative to the module.
    if (written.starts_with("$projectDir/")) written.remove_prefix(12);
    if (written.starts_with("${projectDir}/")) written.remove_prefix(14);
    std::vector<std::vector<std::string>> folders;
    // An empty or absolute path is not kept.
    bool kept = !written.empty() && !written.starts_with('/');
    for (std::string_view folder : text::split(written, "/")) {
      if (!kept) break;
      // An empty, "." or ".." folder drops the whole path.
      if (folder.empty() || folder == "." || folder == "..") {
        kept = false;
      } else if (folder.find('$') == std::string_view::npos) {
        folders.push_back({std::string(folder)});
      } else {
        // substr(1) drops the "$"; braces around the name are removed next.
        std::string_view name = folder.substr(1);
        if (name.starts_with('{') && name.ends_with('}')) name = name.substr(1, name.size() - 2);
        const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        });
        // Any other character in the name means text and a variable share the folder, and such a
        // path is passed over.
        if (!plain || name == "rootDir" || name == "buildDir" || name == "rootProject") {
          kept = false;
        } else {
          const auto found = values.find(name);
          // A name with no literal values gives an empty list, meaning any folder.
          folders.push_back(found == values.end() ? std::vector<std::string>{} : found->second);
        }
      }
    }
    // The call's offset is kept so read_reach can place the template.
    if (kept) into.emplace_back(match.start(), std::move(folders));
  }
  return into;
}

bool names_test_code(std::string_view folder) {
  // "test", "testFixtures" and "integrationTest" all count as test code; "main" does not.
  return folder == "test" || folder.ends_with("Test") || folder.starts_with("test");
}

}  // namespace

// Splits what a text applies, calls and gives as source templates between its own project (self)
// and its subprojects (below), by whether each offset falls inside a subprojects, allprojects or
// configure block. With blocks false no stretches are read and everything goes to self. Templates
// are pooled in *templates without repeats and reaches hold their indexes; a null pointer skips
// templates. `where` names the text in below.by_code.
void ConventionPlugins::read_reach(std::string_view text, std::string_view where, bool blocks, Reach& self,
                                   Reach& below, std::vector<std::vector<std::vector<std::string>>>* templates) const {
  // The stretches a project gives its subprojects: subprojects { },
  // allprojects { } (its own too) and configure(...) { }, whose projects
  // are all subprojects unless code chooses them.
  struct Stretch {
    std::size_t begin;
    std::size_t end;
    // Set for allprojects, whose body reaches the project itself as well as its subprojects.
    bool own;
    // Set for configure(...) of anything but subprojects or allprojects.
    bool by_code;
  };
  static const support::Regex opens = fixed_regex(R"re(\b(subprojects|allprojects)\s*\{|\bconfigure\s*\()re");
  static const support::Regex call = fixed_regex(R"re(\b([A-Za-z_]\w*)\s*\()re");
  // Every offset below is into this comment-free code, the same text applied_ids and
  // source_templates read.
  const std::string code = without_comments(text);
  const std::string_view source = code;
  std::vector<Stretch> stretches;
  for (std::size_t from = 0; blocks;) {
    const std::optional<support::Captures> match = opens.find(source, from);
    if (!match) break;
    from = match->end();
    if (const std::optional<std::string_view> name = match->group(1)) {
      // match->end() - 1 is the block's "{"; an unclosed block ends the search.
      const std::optional<std::size_t> end = closing(source, match->end() - 1, '{', '}');
      if (!end) break;
      stretches.push_back({match->end(), *end, *name == "allprojects", false});
      // The search goes on after the block, so blocks nested inside it are not stretches of their
      // own and stretches never overlap.
      from = *end;
      continue;
    }
    // match->end() - 1 is configure's "(".
    const std::optional<std::size_t> chosen = closing(source, match->end() - 1, '(', ')');
    if (!chosen) break;
    const std::size_t brace = source.find_first_not_of(" \t\r\n", *chosen);
    // A configure(...) with no block after it gives no stretch; the search goes on after its
    // parentheses.
    if (brace == std::string_view::npos || source[brace] != '{') continue;
    const std::optional<std::size_t> end = closing(source, brace, '{', '}');
    if (!end) break;
    // The text in the parentheses: configure(subprojects) reaches below only,
    // configure(allprojects) below and self, and configure(subprojects.filter { it.name != "app"
    // }) below, marked as chosen by code.
    const std::string_view projects =
        text::trim(source.substr(match->end(), *chosen - 1 - match->end()));
    // A configure stretch begins at its "{", a subprojects or allprojects one just after it.
    stretches.push_back({brace, *end, projects == "allprojects",
                         projects != "subprojects" && projects != "allprojects"});
    from = *end;
  }
  // Where something at `at` reaches: its project, the subprojects, or both.
  const auto place = [&](std::size_t at, auto&& into) {
    for (const Stretch& stretch : stretches) {
      if (at < stretch.begin || at >= stretch.end) continue;
      // Only the first by-code origin is kept.
      if (stretch.by_code && below.by_code.empty()) below.by_code = std::string(where);
      into(below);
      if (stretch.own) into(self);
      return;
    }
    // Outside every stretch, something reaches the text's own project.
    into(self);
  };
  for (const auto& [at, id] : applied_ids(source)) {
    place(at, [&](Reach& reach) { reach.applies.push_back(id); });
  }
  for (const support::Captures& match : call.find_all(source)) {
    const std::string_view name = match.group(1).value_or("");
    if (!helpers_.contains(name)) continue;
    place(match.start(), [&](Reach& reach) { reach.calls.emplace_back(name); });
  }
  if (templates == nullptr) return;
  for (auto& [at, folders] : source_templates(source)) {
    // Equal templates share one index: when found is end, index is the size before the push, such
    // as 2 with two pooled templates, which is where the new one lands.
    auto found = std::find(templates->begin(), templates->end(), folders);
    const std::size_t index = static_cast<std::size_t>(found - templates->begin());
    if (found == templates->end()) templates->push_back(std::move(folders));
    place(at, [&](Reach& reach) { reach.templates.push_back(index); });
  }
}

// The directories below a module named by the source templates that reach it, and the by-code
// origins that gave any of them. Templates reach the module from the plugins and helpers its
// script applies and calls, from what the root and each folder between it and the module give
// their subprojects, and from what the plugins those folders apply to themselves give subprojects.
ConventionPlugins::Roots ConventionPlugins::source_roots(const stdfs::path& directory, const stdfs::path& root,
                                                         std::string_view script,
                                                         const support::TreeListing& listing) const {
  // Without any template there is nothing to match.
  if (source_templates_.empty()) return {};
  // Each template this module takes, with where a configure(...) of
  // projects chosen by code gave it ("" where none did).
  std::map<std::size_t, std::string> taken;
  struct Item {
    bool helper;
    std::string name;
    std::string by_code;
  };
  // `own`: the reach is this module's, its templates taken.
  const auto take = [&](const Reach& reach, const std::string& by_code, std::vector<Item>& pending, bool own) {
    for (const std::string& id : reach.applies) pending.push_back({false, id, by_code});
    for (const std::string& name : reach.calls) pending.push_back({true, name, by_code});
    if (!own) return;
    for (std::size_t index : reach.templates) taken.emplace(index, by_code);
  };
  // Each plugin and helper once, through a list of work, not the call
  // stack; `reached` sees each, with where it came by code.
  const auto walk = [&](std::vector<Item> pending, bool own, auto&& reached) {
    std::set<std::pair<bool, std::string>, std::less<>> seen;
    while (!pending.empty()) {
      Item item = std::move(pending.back());
      pending.pop_back();
      const auto& table = item.helper ? helpers_ : plugins_;
      const auto found = table.find(item.name);
      if (found == table.end() || !seen.emplace(item.helper, item.name).second) continue;
      reached(found->second, item.by_code);
      std::vector<Item> next;
      // The reached plugin's or helper's self part is taken: its applies and calls are queued with
      // its origin and, when own, its templates taken.
      take(found->second.self, item.by_code, next, own);
      for (Item& one : next) pending.push_back(std::move(one));
    }
  };
  std::vector<Item> applied;
  {
    Reach self;
    Reach below;
    // For the module's own script only self counts, since its subprojects blocks give to other
    // modules; an allprojects block lands in self as well.
    read_reach(script, "", true, self, below, nullptr);
    take(self, "", applied, true);
  }
  // What the root and each folder between it and the module give their
  // subprojects, themselves or through the plugins they apply.
  const stdfs::path relative = directory.lexically_normal().lexically_relative(root.lexically_normal());
  // A module at the root or outside it has no folder above it to read.
  if (!relative.empty() && relative != "." && *relative.begin() != "..") {
    stdfs::path above = root;
    std::size_t folders = static_cast<std::size_t>(std::distance(relative.begin(), relative.end()));
    for (auto folder = relative.begin(); folders > 0; ++folder, --folders) {
      Reach self;
      Reach below;
      if (above == root) {
        self = root_self_;
        below = root_below_;
      } else if (const std::optional<stdfs::path> file = find_gradle_build_file(above, listing)) {
        if (support::Result<std::string> text = read_build_file(*file, root)) {
          read_reach(*text, support::paths::to_text(file->lexically_relative(root)), true, self, below, nullptr);
        }
      }
      // What a folder above gives its subprojects directly reaches the module, with its by-code
      // origin.
      take(below, below.by_code, applied, true);
      std::vector<Item> its_own;
      // The plugins and helpers a folder above applies and calls on itself do not give the module
      // their own templates, but what each of them gives subprojects does.
      take(self, "", its_own, false);
      walk(std::move(its_own), false, [&](const Declared& declared, const std::string&) {
        take(declared.below, declared.below.by_code, applied, true);
      });
      above /= *folder;
    }
  }
  // Last, everything gathered for the module is walked as own, taking the templates of each plugin
  // and helper it reaches.
  walk(std::move(applied), true, [](const Declared&, const std::string&) {});
  Roots result;
  std::vector<SourceRoot>& roots = result.roots;
  std::set<std::string> by_code;
  // A folder with a build file of its own is another project's.
  const auto own = [&](const stdfs::path& folder) {
    return !listing.exists(folder / "build.gradle.kts") && !listing.exists(folder / "build.gradle") &&
           !listing.exists(folder / "pom.xml");
  };
  for (const auto& [index, origin] : taken) {
    const std::vector<std::vector<std::string>>& folders = source_templates_[index];
    // The paths matched so far, each with whether a folder named test code.
    std::vector<std::pair<stdfs::path, bool>> reached{{directory, false}};
    for (const std::vector<std::string>& names : folders) {
      std::vector<std::pair<stdfs::path, bool>> next;
      for (const auto& [at, test] : reached) {
        // A level with listed names matches only those that exist as directories here; an empty
        // list matches every child directory that is not a link or excluded.
        if (!names.empty()) {
          for (const std::string& name : names) {
            if (listing.is_directory(at / name) && own(at / name)) {
              // The test flag sticks once any folder on the path names test code.
              next.emplace_back(at / name, test || names_test_code(name));
            }
          }
          continue;
        }
        const support::DirectoryListing entries = listing.list(at);
        for (const support::ListedEntry& entry : entries->entries) {
          if (!entry.is_directory() || entry.is_link || contract::should_exclude_anywhere(entry.name) ||
              contract::should_exclude_directory(entry.name) || !own(at / entry.name)) {
            continue;
          }
          next.emplace_back(at / entry.name, test || names_test_code(entry.name));
        }
      }
      // Matching goes one level at a time; once nothing matches, later levels have nothing to
      // extend.
      reached = std::move(next);
    }
    for (auto& [path, test] : reached) {
      // Only a template with no folders leaves the module itself here, and the module is no source
      // root of its own.
      if (path == directory) continue;
      // A by-code origin is reported only when its template found a directory.
      if (!origin.empty()) by_code.insert(origin);
      const bool known = std::any_of(roots.begin(), roots.end(), [&](const SourceRoot& root) { return root.directory == path; });
      // A directory reached twice is listed once, labelled by the first template; [["src"], [],
      // ["kotlin"]] with src/main and src/integrationTest present gives src/main/kotlin as "main"
      // and src/integrationTest/kotlin as "test".
      if (!known) roots.push_back(SourceRoot{std::move(path), test, test ? "test" : "main"});
    }
  }
  result.chosen_by_code.assign(by_code.begin(), by_code.end());
  return result;
}

// Builds the tables from texts already read: sources maps file paths to text, plugin_build_scripts
// are the plugin builds' own scripts, catalog is the version catalog TOML (empty for none) and
// root_script the root build script. Helpers are read before plugins so their calls resolve, and
// the root script last.
ConventionPlugins ConventionPlugins::from_texts(const std::map<std::string, std::string>& sources,
                                                const std::vector<std::string>& plugin_build_scripts,
                                                std::string_view catalog, std::string_view root_script) {
  ConventionPlugins plugins;
  // Matches "subprojects {" as well as forms such as "allprojects.each {", with anything but
  // braces and newlines before the "{".
  static const support::Regex every_project = fixed_regex(R"re(\b(?:subprojects|allprojects)\b[^{}\n]*\{)re");
  // A project dependency every project declares would be one of its own
  // too, so such a block always says which projects take it by code
  // (if (name != 'core'), configure(...)): which ones is not read.
  static const support::Regex project_dependency =
      fixed_regex(R"re(\bproject\s*\(\s*(?:path\s*[:=]\s*)?["']:|(?<![\w.])projects\.\w)re");
  // Blocks are checked one after another until one computes dependencies.
  for (std::size_t from = 0; !plugins.root_computes_;) {
    const std::optional<support::Captures> block = every_project.find(root_script, from);
    if (!block) break;
    const std::optional<std::size_t> end = closing(root_script, block->end() - 1, '{', '}');
    if (!end) break;
    const std::string_view body = root_script.substr(block->end(), *end - block->end());
    // root_computes_ later marks every module's dependencies as computed.
    plugins.root_computes_ = computes_dependencies(body) || project_dependency.find(body).has_value();
    from = *end;
  }
  if (!catalog.empty()) {
    if (support::Result<toml::table> table = parse_toml(catalog, "gradle/libs.versions.toml")) {
      if (const toml::table* section = (*table)["plugins"].as_table()) {
        for (const auto& [alias, value] : *section) {
          std::optional<std::string> id;
          if (const auto* written = value.as_string()) {
            // A string entry of "id:version" gives the id before the first ":"; a table entry
            // gives its id key.
            id = std::string(text::split(written->get(), ":").front());
          } else if (const auto* entry = value.as_table()) {
            if (const auto* named = (*entry)["id"].as_string()) id = named->get();
          }
          // Keys are written the way accessors write aliases; the first alias to a key is kept.
          if (id) plugins.plugin_aliases_.emplace(catalog_key(alias.str()), std::move(*id));
        }
      }
      if (const toml::table* section = (*table)["libraries"].as_table()) {
        for (const auto& [alias, value] : *section) {
          std::optional<std::string> coordinates;
          if (const auto* written = value.as_string()) {
            // A string or a module key goes through cut_coordinates; a separate group and name are
            // joined as "group:name".
            coordinates = cut_coordinates(written->get());
          } else if (const auto* entry = value.as_table()) {
            if (const auto* module = (*entry)["module"].as_string()) {
              coordinates = cut_coordinates(module->get());
            } else if (const auto* group = (*entry)["group"].as_string()) {
              if (const auto* name = (*entry)["name"].as_string()) coordinates = group->get() + ":" + name->get();
            }
          }
          if (coordinates) plugins.libraries_.emplace(catalog_key(alias.str()), std::move(*coordinates));
        }
      }
    }
  }
  // Every string constant of every source is kept, the first per name, for id(Constant) lookups.
  static const support::Regex constant = fixed_regex(R"re(\bval\s+(\w+)\s*(?::\s*String\s*)?=\s*"([\w.-]+)")re");
  // "src/main/kotlin/AndroidPlugin.kt" gives the stem "AndroidPlugin"; a name with no "/" is taken
  // whole, since npos + 1 is 0.
  std::map<std::string, const std::string*, std::less<>> classes;  // file stem -> text
  for (const auto& [file, source] : sources) {
    for (const support::Captures& match : constant.find_all(source)) {
      plugins.constants_.emplace(match.group(1).value_or(""), match.group(2).value_or(""));
    }
    const std::string_view name = std::string_view(file).substr(file.rfind('/') + 1);
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
      classes.emplace(std::string(name.substr(0, dot)), &source);
    }
  }
  // Helpers first, so that what plugins and helpers call can be told.
  std::vector<std::pair<std::string, std::string_view>> bodies;
  for (const auto& [file, source] : sources) {
    // Gradle scripts are read as precompiled plugins below, not as helper sources.
    if (file.ends_with(".gradle") || file.ends_with(".gradle.kts")) continue;
    for (auto& body : function_bodies(source)) bodies.push_back(std::move(body));
  }
  // Every helper name is in helpers_ before any body is read, since read_declared keeps only calls
  // to names helpers_ already holds.
  for (const auto& [name, body] : bodies) plugins.helpers_.emplace(name, Declared{});
  // Functions of one name, in one file or several, merge into one entry: lists are appended and
  // computes ORed.
  for (const auto& [name, body] : bodies) {
    Declared declared = plugins.read_declared(body);
    Declared& helper = plugins.helpers_[name];
    helper.dependencies.insert(helper.dependencies.end(), declared.dependencies.begin(), declared.dependencies.end());
    helper.applies.insert(helper.applies.end(), declared.applies.begin(), declared.applies.end());
    helper.computes = helper.computes || declared.computes;
    for (std::string& called : declared.calls) {
      // A helper calling itself is not listed as its own call.
      if (called != name) helper.calls.push_back(std::move(called));
    }
  }
  // The source folders a helper gives: its calls are read once all
  // helpers are known.
  for (const auto& [name, body] : bodies) {
    Declared& helper = plugins.helpers_[name];
    Reach below;
    // With blocks false, whatever a helper applies, calls or names as a template lands in its self
    // part.
    plugins.read_reach(body, name, false, helper.self, below, &plugins.source_templates_);
  }
  // Helpers that give nothing are dropped, so lookups of their names fail and calls to them are
  // ignored.
  std::erase_if(plugins.helpers_, [](const auto& helper) {
    return helper.second.dependencies.empty() && helper.second.applies.empty() && helper.second.calls.empty() &&
           !helper.second.computes && helper.second.self.templates.empty() && helper.second.self.calls.empty();
  });
  // Precompiled script plugins, named by their files, below the package a
  // Kotlin one declares.
  static const support::Regex package = fixed_regex(R"re((?m)^\s*package\s+([\w.]+))re");
  for (const auto& [file, source] : sources) {
    std::string_view name = std::string_view(file).substr(file.rfind('/') + 1);
    for (std::string_view suffix : {".gradle.kts", ".gradle"}) {
      // A file named only ".gradle" or ".gradle.kts" has no stem and gives no plugin.
      if (name.ends_with(suffix) && name.size() > suffix.size()) {
        std::string id(name.substr(0, name.size() - suffix.size()));
        const std::string code = without_comments(source);
        if (suffix == ".gradle.kts") {
          // "kotlin-lib.gradle.kts" declaring package org.example.build gets the id
          // "org.example.build.kotlin-lib"; a Groovy script keeps its bare stem.
          if (const std::optional<support::Captures> declared = package.find(code)) {
            id = std::string(declared->group(1).value_or("")) + "." + id;
          }
        }
        Declared plugin = plugins.read_declared(source);
        // blocks is true here, so a plugin's own subprojects and allprojects blocks fill its below
        // part.
        plugins.read_reach(source, id, true, plugin.self, plugin.below, &plugins.source_templates_);
        // A second plugin of the same id is not kept.
        plugins.plugins_.emplace(std::move(id), std::move(plugin));
        break;
      }
    }
  }
  // Plugin classes, by the id a plugin build registers them under.
  static const support::Regex registered = fixed_regex(R"re(\bregister\s*\(\s*["'][^"']*["']\s*\)\s*\{([^{}]*)\})re");
  static const support::Regex literal_id = fixed_regex(R"re(\bid\s*=\s*["']([\w.-]+)["'])re");
  static const support::Regex alias_id = fixed_regex(R"re(\bid\s*=\s*libs\.plugins\.([\w.]+?)\.get\s*\(\s*\))re");
  static const support::Regex implementation = fixed_regex(R"re(\bimplementationClass\s*=\s*["']([\w.$]+)["'])re");
  for (const std::string& script : plugin_build_scripts) {
    for (const support::Captures& block : registered.find_all(script)) {
      const std::string_view body = block.group(1).value_or("");
      std::optional<std::string> id;
      // A literal id is preferred; otherwise a catalog alias id is resolved through
      // plugin_aliases_.
      if (std::optional<support::Captures> match = literal_id.find(body)) {
        id = std::string(match->group(1).value_or(""));
      } else if (std::optional<support::Captures> aliased = alias_id.find(body)) {
        if (const auto found = plugins.plugin_aliases_.find(aliased->group(1).value_or(""));
            found != plugins.plugin_aliases_.end()) {
          id = found->second;
        }
      }
      const std::optional<support::Captures> type = implementation.find(body);
      if (!id || !type) continue;
      const std::string_view written = type->group(1).value_or("");
      // The implementation class is found by its simple name among source file stems:
      // "org.example.AndroidPlugin" looks up "AndroidPlugin".
      const auto source = classes.find(written.substr(written.rfind('.') + 1));
      if (source == classes.end()) continue;
      Declared plugin = plugins.read_declared(*source->second);
      plugins.read_reach(*source->second, *id, true, plugin.self, plugin.below, &plugins.source_templates_);
      plugins.plugins_.emplace(*id, std::move(plugin));
    }
  }
  // The root script is read last, into root_self_ and root_below_, with this text as its by-code
  // origin.
  plugins.read_reach(root_script, "the root build script", true, plugins.root_self_, plugins.root_below_,
                     &plugins.source_templates_);
  return plugins;
}

void ConventionPlugins::add(const Declared& declared, PluginDependencies& into) {
  // Each dependency goes to test or main by its flag; computed stays set once any Declared sets
  // it.
  for (const auto& [name, test] : declared.dependencies) (test ? into.test : into.main).push_back(name);
  into.computed = into.computed || declared.computes;
}

// The project and library dependencies declared by the plugins and helpers a module script
// reaches, split into main and test, and whether they, the script or the root compute
// dependencies. The script's own declared dependencies are not added; only its applies and calls
// are followed.
PluginDependencies ConventionPlugins::dependencies_of(std::string_view build_script) const {
  PluginDependencies result;
  // With empty() true, only the script itself is checked for computed dependencies.
  if (empty()) {
    result.computed = computes_dependencies(build_script);
    return result;
  }
  const Declared script = read_declared(build_script);
  result.computed = root_computes_ || script.computes;
  // Each plugin and helper once, through a list of work, not the call stack.
  std::set<std::string, std::less<>> seen_plugins;
  std::set<std::string, std::less<>> seen_helpers;
  std::vector<std::pair<bool, std::string>> pending;  // (helper, name)
  for (const std::string& id : script.applies) pending.emplace_back(false, id);
  for (const std::string& name : script.calls) pending.emplace_back(true, name);
  while (!pending.empty()) {
    const auto [helper, name] = std::move(pending.back());
    pending.pop_back();
    const auto& table = helper ? helpers_ : plugins_;
    const auto found = table.find(name);
    // Separate seen sets let a plugin and a helper share a name; each is added once, which also
    // ends cycles of applies and calls.
    if (found == table.end() || !(helper ? seen_helpers : seen_plugins).insert(name).second) continue;
    add(found->second, result);
    for (const std::string& id : found->second.applies) pending.emplace_back(false, id);
    for (const std::string& called : found->second.calls) pending.emplace_back(true, called);
  }
  // Names reached through several plugins are listed once, sorted.
  for (std::vector<std::string>* names : {&result.main, &result.test}) {
    std::sort(names->begin(), names->end());
    names->erase(std::unique(names->begin(), names->end()), names->end());
  }
  return result;
}

// Finds the plugin builds, buildSrc and each literal includeBuild path of the settings script,
// keeping those inside the root that are directories. Each build and its direct subdirectories are
// projects; their build scripts, the source files under their src/main, the root's
// gradle/libs.versions.toml and the root build script are read and handed to from_texts.
ConventionPlugins ConventionPlugins::read(const stdfs::path& root, const ScanConfig& config) {
  static const support::Regex include_build = fixed_regex(R"re(\bincludeBuild\s*\(?\s*["']([^"']+)["'])re");
  const support::TreeListing& listing = *config.listing;
  std::vector<stdfs::path> builds;
  if (listing.is_directory(root / "buildSrc")) builds.push_back(root / "buildSrc");
  // The Kotlin settings script is preferred; only the first one present is read.
  for (std::string_view name : {"settings.gradle.kts", "settings.gradle"}) {
    const stdfs::path settings = root / name;
    if (!listing.exists(settings)) continue;
    if (support::Result<std::string> text = read_build_file(settings, root)) {
      for (const support::Captures& match : include_build.find_all(*text)) {
        // includeBuild paths are taken from the root: "build-logic" gives root/build-logic.
        builds.push_back((root / stdfs::path(std::string(match.group(1).value_or("")))).lexically_normal());
      }
    }
    break;
  }
  std::string root_script;
  if (const std::optional<stdfs::path> script = find_gradle_build_file(root, listing)) {
    if (support::Result<std::string> text = read_build_file(*script, root)) root_script = std::move(*text);
  }
  // Without plugin builds the root script is still read, for root_computes_ and what it gives
  // subprojects.
  if (builds.empty()) return from_texts({}, {}, "", root_script);
  const RootBoundary boundary(root);
  // A plugin build's plugins lie in its own src/main or in those of its
  // projects, one level down.
  std::vector<stdfs::path> projects;
  for (const stdfs::path& build : builds) {
    if (boundary.outside(build) || !listing.is_directory(build)) continue;
    projects.push_back(build);
    const support::DirectoryListing entries = listing.list(build);
    for (const support::ListedEntry& entry : entries->entries) {
      // Directory links are not followed as projects.
      if (entry.is_directory() && !entry.is_link) projects.push_back(build / entry.name);
    }
  }
  constexpr std::array<std::string_view, 5> kExtensions = {"kt", "java", "groovy", "kts", "gradle"};
  std::map<std::string, std::string> sources;
  std::vector<std::string> scripts;
  for (const stdfs::path& project : projects) {
    if (const std::optional<stdfs::path> script = find_gradle_build_file(project, listing)) {
      if (support::Result<std::string> text = read_build_file(*script, root)) scripts.push_back(std::move(*text));
    }
    const stdfs::path main = project / "src" / "main";
    if (!listing.is_directory(main)) continue;
    support::Result<std::vector<stdfs::path>> files = collect_source_files(main, kExtensions, config, boundary);
    if (!files) continue;
    for (const stdfs::path& file : *files) {
      if (support::Result<std::string> text = read_build_file(file, root)) {
        // Keyed by path text; from_texts takes file stems and script suffixes from these keys.
        sources.emplace(support::paths::to_text(file), std::move(*text));
      }
    }
  }
  std::string catalog;
  if (const stdfs::path file = root / "gradle" / "libs.versions.toml"; listing.exists(file)) {
    if (support::Result<std::string> text = read_build_file(file, root)) catalog = std::move(*text);
  }
  return from_texts(sources, scripts, catalog, root_script);
}

}  // namespace quillbarrow::scanner::jvm
