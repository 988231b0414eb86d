/*
 * Reads Gradle build scripts and pom.xml texts, without running them, for the source directories a
 * module adds and the conventional src/{set}/{language} roots it replaces. For Gradle, each
 * srcDir, srcDirs or setSrcDirs call gets its language from the dotted chain before it or the
 * innermost enclosing block, its source set from the rest of that chain or from outer block
 * headers, and its paths from quoted arguments or from the folders a named Sync or Copy task
 * copies. configured_sources picks one build file and keeps existing in-workspace directories;
 * apply_configured_sources then removes replaced roots before appending added ones.
 */
#include "scanner/jvm/source_directories.h"


#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "scanner/jvm/build.h"
#include "scanner/jvm/maven_pom.h"
#include "support/paths.h"
#include "support/regex.h"
#include "support/text.h"

namespace quillbarrow::scanner::jvm {
namespace {

namespace stdfs = std::filesystem;
namespace text = support::text;

// How many srcDir calls of one script are placed in their blocks: each
// placing looks back over the script.
constexpr std::size_t kMaxCalls = 256;

// Identifier characters, '$' included; used both to cut words and to walk back over the chain
// before a call.
bool is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// The identifiers and the quoted strings of `piece`, in order, strings
// marked by their quote.
std::vector<std::string_view> words_of(std::string_view piece) {
  // Quoted strings keep their quotes so set_named and argument_paths can tell them from
  // identifiers. For `sourceSets["jmh"].java` the words are sourceSets, "jmh" and java.
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < piece.size();) {
    const char c = piece[at];
    if (c == '"' || c == '\'') {
      const std::size_t end = piece.find(c, at + 1);
      // An unclosed quote ends the scan, so nothing after it is returned.
      if (end == std::string_view::npos) break;
      words.push_back(piece.substr(at, end - at + 1));
      at = end + 1;
    } else if (is_word(c)) {
      std::size_t end = at;
      while (end < piece.size() && is_word(piece[end])) ++end;
      words.push_back(piece.substr(at, end - at));
      at = end;
    } else {
      ++at;
    }
  }
  return words;
}

// Words of the source-set DSL that name no set, passed over when set_named looks for the last
// meaningful identifier.
bool is_plumbing(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "sourceSets", "java",   "kotlin",      "android", "getting", "creating", "by",      "val",
      "getByName",  "named",  "create",      "maybeCreate", "register", "configure", "all",  "each",
      "project",    "it",     "this",        "the",     "sourceSet", "apply",  "configureEach", "srcDir", "srcDirs"};
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

// The source set a piece names: a quoted name (getByName("jmh"),
// sourceSets["test"]), the name `val x by getting` declares, else its last
// identifier that is no plumbing word; none when it names none.
std::optional<std::string> set_named(const std::vector<std::string_view>& words) {
  // The three rules are tried in turn, so a `val` anywhere wins over a quoted name: val, jvmTest,
  // by, getting gives jvmTest.
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "val" && i + 1 < words.size()) return std::string(words[i + 1]);
  }
  for (std::string_view word : words) {
    // sourceSets, getByName, "main" gives main, with its quotes stripped.
    if (word.starts_with('"') || word.starts_with('\'')) return std::string(word.substr(1, word.size() - 2));
  }
  for (auto word = words.rbegin(); word != words.rend(); ++word) {
    // From the end, so sourceSets, main gives main; words starting with a digit are numbers and
    // are skipped.
    if (!is_plumbing(*word) && !((*word)[0] >= '0' && (*word)[0] <= '9')) return std::string(*word);
  }
  return std::nullopt;
}

// The headers of the blocks enclosing `at`, innermost first: the text of the
// statement before each block's "{".
std::vector<std::string_view> enclosing_headers(std::string_view script, std::size_t at) {
  std::vector<std::string_view> headers;
  int depth = 0;
  // Walking back from `at`, each '}' closes a block that ended before `at`, and its matching '{'
  // is skipped; only braces still open at `at` yield headers, so the scan runs on out to the
  // outermost block.
  for (std::size_t i = at; i-- > 0;) {
    const char c = script[i];
    if (c == '}') {
      ++depth;
    } else if (c == '{') {
      if (depth > 0) {
        --depth;
        continue;
      }
      // The header reaches back to the previous line break, ';' or brace: for "sourceSets {\n main
      // {\n java {\n srcDir" the headers are java, main, sourceSets.
      std::size_t begin = i;
      while (begin > 0 && script[begin - 1] != '\n' && script[begin - 1] != ';' && script[begin - 1] != '{' &&
             script[begin - 1] != '}') {
        --begin;
      }
      headers.push_back(text::trim(script.substr(begin, i - begin)));
    }
  }
  return headers;
}

// The quoted paths of the arguments after a srcDir call's name, ending at
// `end`: in parentheses or brackets to their close, else to the line's end.
// The folders the Sync and Copy tasks of a script copy from, by the name a
// srcDir argument gives the task (its variable or its name): the quoted
// paths of the from calls in its block.
using CopiedFrom = std::map<std::string, std::vector<std::string>, std::less<>>;
CopiedFrom copy_task_sources(std::string_view script) {
  // Declarations of a Sync or Copy task, each ending at its configuration block's '{' and
  // capturing the task's name in one of five groups: val by tasks.registering, val or def =
  // tasks.register, task name(type: ...), and tasks.register with a quoted name.
  static const support::Regex task = fixed_regex(
      R"re((?:\bval\s+(\w+)\s+by\s+tasks\.registering\s*\(\s*(?:Sync|Copy)::class\s*\)|)re"
      R"re(\b(?:val|def)\s+(\w+)\s*=\s*tasks\.register\s*(?:<\s*(?:Sync|Copy)\s*>\s*\(\s*["'][^"']*["']|)re"
      R"re(\(\s*["'][^"']*["']\s*,\s*(?:Sync|Copy)(?:::class)?)\s*\)|)re"
      R"re(\btask\s+(\w+)\s*\(\s*type\s*:\s*(?:Sync|Copy)\s*\)|)re"
      R"re(\btasks\.register\s*(?:<\s*(?:Sync|Copy)\s*>\s*\(\s*["'](\w+)["']|\(\s*["'](\w+)["']\s*,\s*(?:Sync|Copy)(?:::class)?)\s*\))re"
      R"re()\s*\{)re");
  static const support::Regex from = fixed_regex(R"re(\bfrom\s*\(?\s*["']([^"'$]+)["'])re");
  CopiedFrom copied;
  for (const support::Captures& match : task.find_all(script)) {
    std::string_view name;
    // Only one group captures in a given match; the first non-empty one is the name.
    for (int group = 1; group <= 5 && name.empty(); ++group) name = match.group(group).value_or("");
    if (name.empty()) continue;
    // The block to its closing brace.
    int depth = 1;
    std::size_t at = match.end();
    for (; at < script.size() && depth > 0; ++at) {
      if (script[at] == '{') ++depth;
      if (script[at] == '}') --depth;
    }
    const std::string_view body = script.substr(match.end(), at - match.end());
    // A name declared twice gathers the from paths of both blocks into one list.
    std::vector<std::string>& paths = copied[std::string(name)];
    for (const support::Captures& one : from.find_all(body)) paths.emplace_back(one.group(1).value_or(""));
  }
  return copied;
}

// Parenthesised or bracketed arguments may span lines, as in java.srcDirs(\n"a",\n"b"\n);
// otherwise they end at the line's end, as in srcDir 'x'. `end` receives that stopping offset.
std::vector<std::string> argument_paths(std::string_view script, std::size_t from, std::size_t& end,
                                        const CopiedFrom& copied) {
  std::size_t at = from;
  while (at < script.size() && (script[at] == ' ' || script[at] == '\t')) ++at;
  std::size_t stop = script.find('\n', at);
  if (stop == std::string_view::npos) stop = script.size();
  if (at < script.size() && (script[at] == '(' || script[at] == '[')) {
    // Both bracket kinds count toward one depth; if they never balance, the stop stays at the
    // line's end.
    int depth = 0;
    for (std::size_t i = at; i < script.size(); ++i) {
      if (script[i] == '(' || script[i] == '[') ++depth;
      if ((script[i] == ')' || script[i] == ']') && --depth == 0) {
        stop = i + 1;
        break;
      }
    }
  }
  end = stop;
  std::vector<std::string> found;
  for (std::string_view word : words_of(script.substr(at, stop - at))) {
    // An identifier naming a known Sync or Copy task stands for the folders that task copies from;
    // any other identifier contributes nothing.
    if (const auto task = copied.find(word); task != copied.end()) {
      found.insert(found.end(), task->second.begin(), task->second.end());
      continue;
    }
    if (!(word.starts_with('"') || word.starts_with('\''))) continue;
    const std::string_view path = word.substr(1, word.size() - 2);
    // Empty strings and interpolated ones such as "$buildDir/generated" are known only at build
    // time, so they are dropped.
    if (path.empty() || path.find('$') != std::string_view::npos) continue;
    found.emplace_back(path);
  }
  return found;
}

// Equality covers every field, so one directory under two source sets is kept twice.
void add_unique(ConfiguredSources& sources, ConfiguredDirectory directory) {
  if (std::find(sources.added.begin(), sources.added.end(), directory) == sources.added.end()) {
    sources.added.push_back(std::move(directory));
  }
}

// A directory a pom names, relative to the module: ${project.basedir}/ and
// ${basedir}/ dropped; none for another property.
std::optional<std::string> pom_path(std::string_view written) {
  // Both prefixes are tried in turn: "${project.basedir}/src/java" gives src/java, while
  // "${other}/x" gives none, as does any remaining property reference.
  written = text::trim(written);
  for (std::string_view base : {"${project.basedir}/", "${basedir}/"}) {
    if (written.starts_with(base)) written.remove_prefix(base.size());
  }
  if (written.empty() || written.find("${") != std::string_view::npos) return std::nullopt;
  return std::string(written);
}

}  // namespace

ConfiguredSources gradle_configured_sources(std::string_view written, const stdfs::path& directory) {
  // Matches srcDir, srcDirs and setSrcDirs not preceded by an identifier character, capturing '+='
  // or '=' (not '==') as group 2, so match.end() lies after any operator.
  static const support::Regex call = fixed_regex(R"re((?<![\w$])(srcDirs?|setSrcDirs)\b\s*(\+=|=(?!=))?)re");
  // Commented-out configuration configures nothing; blanking comments keeps
  // every offset where it was.
  const std::string code = without_comments(written);
  const std::string_view script = code;
  ConfiguredSources sources;
  const CopiedFrom copied = copy_task_sources(script);
  std::size_t calls = 0;
  for (const support::Captures& match : call.find_all(script)) {
    // Calls past kMaxCalls are ignored, which bounds the backward walks made for each call.
    if (++calls > kMaxCalls) break;
    // The chain before the call: kotlin., sourceSets.main.java.,
    // sourceSets["jmh"].java.
    std::size_t chain = match.start();
    // Walks back over identifier characters, dots, brackets, quotes and parentheses but stops at
    // whitespace, so in `java {\n srcDir 'x'` the chain is empty and the block header decides.
    while (chain > 0) {
      const char c = script[chain - 1];
      if (!(is_word(c) || c == '.' || c == '[' || c == ']' || c == '"' || c == '\'' || c == '(' || c == ')')) break;
      --chain;
    }
    const std::vector<std::string_view> chain_words = words_of(script.substr(chain, match.start() - chain));
    const std::vector<std::string_view> headers = enclosing_headers(script, chain);
    // Whose directories: the chain's last word, else the innermost block's.
    std::string_view language;
    std::vector<std::string_view> set_words;
    std::size_t outer = 0;  // the headers still to look at for the set
    // sourceSets.getByName("main").java. gives language java and set words sourceSets, getByName,
    // "main"; with an empty chain the innermost header gives the language, and the set search
    // starts one header further out.
    if (!chain_words.empty()) {
      language = chain_words.back();
      set_words.assign(chain_words.begin(), chain_words.end() - 1);
    } else if (!headers.empty()) {
      const std::vector<std::string_view> inner = words_of(headers.front());
      if (!inner.empty()) language = inner.back();
      outer = 1;
    }
    // Only java and kotlin count: a resources block, a plugin block such as sourcePath, or no
    // enclosing block at all yields nothing.
    if (language != "java" && language != "kotlin") continue;
    std::optional<std::string> set = set_words.empty() ? std::nullopt : set_named(set_words);
    for (std::size_t h = outer; !set && h < headers.size(); ++h) {
      const std::vector<std::string_view> words = words_of(headers[h]);
      // A header of just kotlin, android or sourceSets is a container, not a set, so the search
      // moves outward; inside kotlin { sourceSets { val jvmTest by getting { the set is jvmTest.
      if (words.size() == 1 && (words[0] == "kotlin" || words[0] == "android" || words[0] == "sourceSets")) continue;
      set = set_named(words);
    }
    // With no set found anywhere, as for a top-level kotlin.srcDir("x"), the set is main.
    const std::string set_name = set.value_or("main");
    std::size_t end = 0;
    const std::vector<std::string> written = argument_paths(script, match.end(), end, copied);
    const std::string_view op = match.group(2).value_or("");
    // A plain '=' or setSrcDirs drops the conventional root; srcDir, srcDirs(...) and '+=' only
    // add.
    if (op == "=" || match.group(1).value_or("") == "setSrcDirs") {
      sources.replaced.emplace_back(set_name, std::string(language));
    }
    for (const std::string& path : written) {
      // Paths resolve against the module directory and are normalized: from m, "../shared-tests"
      // becomes shared-tests and "src/a//b" becomes m/src/a/b.
      add_unique(sources, ConfiguredDirectory{(directory / path).lexically_normal(), set_name, std::string(language),
                                              is_test_set(set_name)});
    }
  }
  return sources;
}

ConfiguredSources maven_configured_sources(std::string_view pom, const stdfs::path& directory) {
  ConfiguredSources sources;
  const std::optional<Pom> parsed = parse_pom(pom);
  // A pom that does not parse configures nothing.
  if (!parsed) return sources;
  auto add = [&](std::string_view written, bool test) {
    if (const std::optional<std::string> path = pom_path(written)) {
      add_unique(sources, ConfiguredDirectory{(directory / *path).lexically_normal(), test ? "test" : "main", "java",
                                              test});
    }
  };
  // Each directory tag that is present replaces both the java and the kotlin conventional root of
  // its set, and the replacement is recorded even when pom_path cannot resolve the written path.
  for (const auto& [root, test] : {std::pair{&parsed->source_directory, false},
                                   std::pair{&parsed->test_source_directory, true}}) {
    if (!*root) continue;
    const std::string set = test ? "test" : "main";
    sources.replaced.emplace_back(set, "java");
    sources.replaced.emplace_back(set, "kotlin");
    add(**root, test);
  }
  // build-helper roots only add, always as java.
  for (const std::string& written : parsed->added_sources) add(written, false);
  for (const std::string& written : parsed->added_test_sources) add(written, true);
  return sources;
}

ConfiguredSources configured_sources(const stdfs::path& directory, const RootBoundary& boundary,
                                     const support::TreeListing& listing) {
  ConfiguredSources sources;
  // A Gradle build file takes precedence, so pom.xml is read only when none exists; an unreadable
  // file leaves the sources empty.
  if (const std::optional<stdfs::path> script = find_gradle_build_file(directory, listing)) {
    if (support::Result<std::string> text = read_workspace_file(*script, boundary)) {
      sources = gradle_configured_sources(*text, directory);
    }
  } else if (const stdfs::path pom = directory / "pom.xml"; listing.exists(pom)) {
    if (support::Result<std::string> text = read_workspace_file(pom, boundary)) {
      sources = maven_configured_sources(*text, directory);
    }
  }
  // Only additions are filtered: a replaced pair stays, so the conventional root is removed even
  // when its replacement does not exist.
  std::erase_if(sources.added, [&](const ConfiguredDirectory& added) {
    return !listing.is_directory(added.directory) || boundary.outside(added.directory);
  });
  return sources;
}

void apply_configured_sources(const stdfs::path& directory, std::vector<SourceRoot>& roots,
                              const RootBoundary& boundary, const support::TreeListing& listing) {
  const ConfiguredSources sources = configured_sources(directory, boundary, listing);
  if (sources.added.empty() && sources.replaced.empty()) return;
  // Paths compare by normalized components, so m/src/x/../main/java equals m/src/main/java.
  const auto same = [](const stdfs::path& a, const stdfs::path& b) {
    return support::paths::components(a.lexically_normal().native()) ==
           support::paths::components(b.lexically_normal().native());
  };
  // Removal runs before addition, so srcDirs = ['src/main/java', 'gen'] drops the conventional
  // root and adds it back as configured, beside gen.
  for (const auto& [set, language] : sources.replaced) {
    const stdfs::path conventional = directory / "src" / set / language;
    std::erase_if(roots, [&](const SourceRoot& root) { return same(root.directory, conventional); });
  }
  for (const ConfiguredDirectory& added : sources.added) {
    // A directory already among the roots is not added again, whatever its set or test flag.
    const bool known = std::any_of(roots.begin(), roots.end(),
                                   [&](const SourceRoot& root) { return same(root.directory, added.directory); });
    if (!known) roots.push_back(SourceRoot{added.directory, added.test, added.set});
  }
}

}  // namespace quillbarrow::scanner::jvm
