/*
 * Turns an argument vector into a Cli record, a help text or a parse error, driven by static
 * tables of option and command definitions. parse_command_line runs parse_level twice: once over
 * the top-level options, which stops at the first command name, then over that command's own
 * definitions with the remaining arguments. Each level stores what it reads in a Values, one slot
 * per option. The chosen command's builder copies those slots into its record, and the top-level
 * Values fills the Cli fields. The same tables drive the usage lines, the help texts and the
 * did-you-mean suggestions for unknown options.
 */
#include "cli/command_line.h"

#include <cstddef>
#include <span>
#include <utility>

#include <fmt/core.h>

#include "support/result.h"
#include "support/text.h"

namespace quillbarrow::cli {
namespace {

namespace text = support::text;

// Switch options take no value and store true. Optional and Required take the next argument as
// their value, and only an unset Required option is reported missing.
enum class Kind { Switch, Optional, Required };
// Chooses how read_value turns an option's value into a slot: kept as text, converted to a
// core::Language, or parsed by read_byte.
enum class Reader { Text, Language, Byte };

// One option's definition; the help text and usage line are generated from it, and its position in
// the options list is the index of its slot in Values.
struct OptionDef {
  std::string_view short_name;  // empty when the option has no short letter
  std::string_view long_name;
  Kind kind;
  Reader reader;
  std::string_view help;
};

struct PositionalDef {
  std::string_view name;
  std::string_view help;
};

// What one level read, by option index; builders turn it into a record.
class Values {
 public:
  using Slot = std::variant<std::monostate, bool, std::string, core::Language, std::uint8_t>;

  // Every slot starts as std::monostate, meaning not given, and there is one empty positional
  // entry per defined positional. The options span must outlive this object; both callers pass a
  // static table.
  Values(std::span<const OptionDef> options, std::size_t positionals)
      : options_(options), slots_(options.size()), positionals_(positionals) {}

  Slot& slot(std::size_t option) { return slots_[option]; }
  std::vector<std::optional<std::string>>& positionals() { return positionals_; }

  // Each set overload copies a slot into a record field only when the option was given with a
  // value of the matching type; otherwise the field keeps its default, such as "markdown" for
  // format.
  void set(std::string_view long_name, bool& field) const {
    if (const Slot* s = find(long_name); s && std::holds_alternative<bool>(*s)) field = std::get<bool>(*s);
  }
  void set(std::string_view long_name, std::string& field) const {
    if (const Slot* s = find(long_name); s && std::holds_alternative<std::string>(*s)) field = std::get<std::string>(*s);
  }
  void set(std::string_view long_name, std::optional<std::string>& field) const {
    if (const Slot* s = find(long_name); s && std::holds_alternative<std::string>(*s)) field = std::get<std::string>(*s);
  }
  void set(std::string_view long_name, std::optional<core::Language>& field) const {
    if (const Slot* s = find(long_name); s && std::holds_alternative<core::Language>(*s)) {
      field = std::get<core::Language>(*s);
    }
  }
  void set(std::string_view long_name, std::uint8_t& field) const {
    if (const Slot* s = find(long_name); s && std::holds_alternative<std::uint8_t>(*s)) {
      field = std::get<std::uint8_t>(*s);
    }
  }
  // index must be below the number of positionals this Values was built with; an unfilled
  // positional leaves the field unchanged.
  void set_positional(std::size_t index, std::string& field) const {
    if (positionals_[index]) field = *positionals_[index];
  }

 private:
  // Linear search by long name; a name not in this level's options yields null, which every set
  // overload treats as not given.
  const Slot* find(std::string_view long_name) const {
    for (std::size_t i = 0; i < options_.size(); ++i) {
      if (options_[i].long_name == long_name) return &slots_[i];
    }
    return nullptr;
  }

  std::span<const OptionDef> options_;
  std::vector<Slot> slots_;
  std::vector<std::optional<std::string>> positionals_;
};

// One subcommand: its name as typed, its help description, its positional and option definitions,
// and the function that builds its record from the parsed Values.
struct CommandDef {
  std::string_view name;
  std::string_view description;
  std::vector<PositionalDef> positionals;
  std::vector<OptionDef> options;
  // Captureless lambdas and the builder template instances both convert to this plain function
  // pointer.
  SubCommand (*build)(const Values&);
};

constexpr std::string_view kFormatHelp = "output format: \"markdown\" (default) or \"json\"";
constexpr std::string_view kFormatWhenNotPrettyHelp =
    "output format when --pretty is not set: \"markdown\" (default) or \"json\"";
constexpr std::string_view kPrettyHelp = "print colorized human-readable output (overrides --format)";

// Shorthands for options with no short letter whose value, if any, stays text.
OptionDef flag(std::string_view long_name, std::string_view help) {
  return {"", long_name, Kind::Switch, Reader::Text, help};
}
OptionDef optional_text(std::string_view long_name, std::string_view help) {
  return {"", long_name, Kind::Optional, Reader::Text, help};
}
OptionDef required_text(std::string_view long_name, std::string_view help) {
  return {"", long_name, Kind::Required, Reader::Text, help};
}

// Options read before the command name; kept static so the Values span and the Level references
// into it stay valid for the whole parse.
const std::vector<OptionDef>& top_level_options() {
  static const std::vector<OptionDef> options = {
      {"-l", "--language", Kind::Optional, Reader::Language,
       "the programming language of the workspace. This is required to determine which parser to use."},
      {"-p", "--path", Kind::Optional, Reader::Text,
       "path to the workspace to analyze. Defaults to current working directory."},
      {"-i", "--ignore-paths", Kind::Optional, Reader::Text,
       "comma-separated list of directory names to be ignored during the scan (e.g., \"examples,benchmarks\")"},
      {"-q", "--quiet", Kind::Switch, Reader::Text,
       "suppress all logging output. Only print the results to stdout (recommended for programmatic use)"},
  };
  return options;
}

// Shared builder for the three commands whose records have ci, pretty and format fields.
template <typename Command>
SubCommand build_validate_like(const Values& v) {
  Command c;
  v.set("--ci", c.ci);
  v.set("--pretty", c.pretty);
  v.set("--format", c.format);
  return c;
}

// Shared builder for the commands taking from, to, ci and format.
template <typename Command>
SubCommand build_edge_check(const Values& v) {
  Command c;
  v.set("--from", c.from);
  v.set("--to", c.to);
  v.set("--ci", c.ci);
  v.set("--format", c.format);
  return c;
}

// Shared builder for the commands taking a single node and a format.
template <typename Command>
SubCommand build_node_query(const Values& v) {
  Command c;
  v.set("--node", c.node);
  v.set("--format", c.format);
  return c;
}

// In SubCommand order.
const std::vector<CommandDef>& commands() {
  // The record an entry's builder returns fixes the SubCommand alternative, and command_name maps
  // that alternative through kCommandNames, so each entry's name must equal the kCommandNames
  // entry for its builder's record type. The entry order is also the order of the help's command
  // list.
  static const std::vector<CommandDef> table = {
      {"read-config", "Read and display configuration file", {}, {},
       [](const Values&) -> SubCommand { return config::ReadConfigCommand{}; }},
      {"write-config",
       "Write or initialize a configuration file",
       {},
       {flag("--init", "create a new default configuration file (creates quillbarrow.yaml with example content)"),
        {"-f", "--format", Kind::Optional, Reader::Text, "output format: 'yaml' (default) or 'json'"},
        {"-c", "--config", Kind::Optional, Reader::Text,
         "configuration content as JSON string (required unless --init is used)"}},
       [](const Values& v) -> SubCommand {
         config::WriteConfigCommand c;
         v.set("--init", c.init);
         v.set("--format", c.format);
         v.set("--config", c.config);
         return c;
       }},
      {"upload",
       "Upload scan results to the QuillBarrow server",
       {},
       {optional_text("--repository",
                      "repository in format \"owner/project\" (optional, will be extracted from Git if not provided)"),
        optional_text("--description", "project description (optional)"),
        optional_text("--categories", "categories for the project, comma-separated (e.g., \"ui,cli,database\")"),
        optional_text("--server", "server URL, for testing purposes only")},
       [](const Values& v) -> SubCommand {
         upload::command::UploadCommand c;
         v.set("--repository", c.repository);
         v.set("--description", c.description);
         v.set("--categories", c.categories);
         v.set("--server", c.server);
         return c;
       }},
      {"scan",
       "Scan the codebase and print the resulting dependency graph as JSON",
       {},
       {optional_text("--format", "output format: \"json\" (default) or \"json-pretty\"")},
       [](const Values& v) -> SubCommand {
         scan::ScanCommand c;
         v.set("--format", c.format);
         return c;
       }},
      {"validate",
       "Validate dependencies against architectural rules and regarding circular dependencies",
       {},
       {flag("--ci", "exit with error code when violations are found (for CI/CD pipelines)"),
        flag("--pretty", kPrettyHelp), optional_text("--format", kFormatWhenNotPrettyHelp)},
       build_validate_like<validation::ValidateCommand>},
      {"diff",
       "Compare two validation outputs and show the diff",
       {{"base", "path to the base validation output (JSON file)"},
        {"head", "path to the head validation output (JSON file)"}},
       {flag("--pretty", "print the results in a human-readable format (default is JSON)")},
       [](const Values& v) -> SubCommand {
         validation::diff::DiffCommand c;
         v.set_positional(0, c.base);
         v.set_positional(1, c.head);
         v.set("--pretty", c.pretty);
         return c;
       }},
      {"check-circles",
       "Check the workspace for circular dependencies",
       {},
       {flag("--ci", "exit with error code when circular dependencies are found (for CI/CD pipelines)"),
        flag("--pretty", kPrettyHelp), optional_text("--format", kFormatWhenNotPrettyHelp)},
       build_validate_like<validation::circles::CheckCirclesCommand>},
      {"validate-rules",
       "Validate dependencies against architectural rules only (no circular dependency check)",
       {},
       {flag("--ci", "exit with error code when violations are found (for CI/CD pipelines)"),
        flag("--pretty", kPrettyHelp), optional_text("--format", kFormatWhenNotPrettyHelp)},
       build_validate_like<validation::rules::ValidateRulesCommand>},
      {"architecture",
       "Print a compact architecture summary suitable as LLM context.",
       {},
       {optional_text("--format", kFormatHelp),
        {"", "--depth", Kind::Optional, Reader::Byte,
         "drill-down depth: 0 = packages only (default), 1 = top-level modules, 2+ = sub-modules. Capped at 4."}},
       [](const Values& v) -> SubCommand {
         architecture::ArchitectureCommand c;
         v.set("--format", c.format);
         v.set("--depth", c.depth);
         return c;
       }},
      {"suggest-layers",
       "Suggest a layered architecture inferred from the actual package dependency graph: proposed layers, rules "
       "for observed dependencies only, and per-package evidence. Read-only — apply via `write-config` or the UI.",
       {},
       {optional_text("--format", kFormatHelp)},
       [](const Values& v) -> SubCommand {
         architecture::SuggestLayersCommand c;
         v.set("--format", c.format);
         return c;
       }},
      {"check-dependency",
       "Check whether a dependency edge is allowed by the architectural rules. Config-only — scans the workspace "
       "only for an endpoint that is a source-file path.",
       {},
       {required_text("--from",
                      "source endpoint: a workspace path like `apps::web`, a layer name like `Apps` or a source-file "
                      "path"),
        required_text("--to",
                      "target endpoint: a workspace path like `adapters::postgres`, a layer name or a source-file path"),
        flag("--ci", "exit with error code when the dependency is not allowed (for CI / agent guardrails)"),
        optional_text("--format", kFormatHelp)},
       build_edge_check<analysis::CheckDependencyCommand>},
      {"check-import",
       "Combined preflight for one import: rule check + cycle check, one verdict. Endpoints accept `pkg::module` "
       "names or source-file paths.",
       {},
       {required_text("--from",
                      "the file gaining the import (path relative to the workspace root) or its `pkg::module` name"),
        required_text(
            "--to",
            "the file/module being imported (path relative to the workspace root) or its `pkg::module` name"),
        flag("--ci", "exit with error code when the import is denied (for CI / agent guardrails)"),
        optional_text("--format", kFormatHelp)},
       build_edge_check<analysis::CheckImportCommand>},
      {"explain-dependency",
       "Explain one dependency: list every reference behind it — imported items, source file:line, and the exact "
       "statement.",
       {},
       {required_text("--from",
                      "source endpoint: a `pkg::module` prefix (package segment may be omitted) or a source-file path"),
        required_text("--to",
                      "target endpoint: a `pkg::module` prefix, a source-file path, or an external package name"),
        optional_text("--format", kFormatHelp)},
       [](const Values& v) -> SubCommand {
         analysis::ExplainDependencyCommand c;
         v.set("--from", c.from);
         v.set("--to", c.to);
         v.set("--format", c.format);
         return c;
       }},
      {"context",
       "Show one block's full context: layer, applicable rules, actual in/out edges, transitive dependents (blast "
       "radius), and cycle participation.",
       {},
       {required_text("--node", "the block: a `pkg::module` qualified name or a source-file path"),
        optional_text("--format", kFormatHelp)},
       build_node_query<analysis::ContextCommand>},
      {"would-create-cycle",
       "Check whether adding a dependency would create a circular dependency.",
       {},
       {required_text("--from",
                      "source `pkg::module` path (or bare package name, or source-file path) that would gain a "
                      "dependency"),
        required_text("--to", "target `pkg::module` path (or bare package name, or source-file path) being depended on"),
        flag("--ci", "exit with error code when a cycle would be created (for CI / agent guardrails)"),
        optional_text("--format", kFormatHelp)},
       build_edge_check<analysis::WouldCreateCycleCommand>},
      {"placement",
       "Show where a node belongs and its full allowed dependency neighbourhood. Config-only — scans the workspace "
       "only for a node that is a source-file path.",
       {},
       {required_text("--node",
                      "the node to place: a workspace path like `apps::web`, a layer name like `Apps` or a source-file "
                      "path"),
        optional_text("--format", kFormatHelp)},
       build_node_query<analysis::PlacementCommand>},
  };
  return table;
}

// ---- help text ----

constexpr std::size_t kTextColumn = 20;
constexpr std::size_t kWrapWidth = 80;

// Two spaces and the label, the text from column 21 filled word by word up
// to 80 characters; a label too long for that puts the text on the next line.
void append_entry(std::string& out, std::string_view label, std::string_view help) {
  // Worked example: the label "-i, --ignore-paths" is 18 characters, so with the two leading
  // spaces the line already reaches column 20. pad refuses, the label stands alone, and its help
  // starts on the next line after 20 spaces.
  std::string line = "  ";
  line += label;
  // Pads to the text column and reports false when the line is already at or past it; lengths come
  // from text::char_count, not the byte size.
  const auto pad = [&line] {
    const std::size_t length = text::char_count(line);
    if (length >= kTextColumn) return false;
    line.append(kTextColumn - length, ' ');
    return true;
  };
  const auto end_line = [&] {
    out += line;
    out += '\n';
    line.clear();
  };
  if (!pad()) end_line();
  const std::vector<std::string_view> words = text::split(help, " ");
  std::size_t next = 0;
  while (next < words.size()) {
    pad();
    line += words[next++];
    while (next < words.size()) {
      // A word that would push the line past 80 characters ends the line. The outer loop then pads
      // a fresh line and places that word, even one longer than the remaining width.
      if (text::char_count(line) + 1 + text::char_count(words[next]) > kWrapWidth) {
        end_line();
        break;
      }
      line += ' ';
      line += words[next++];
    }
  }
  // Flushes the last, partly filled line, so each entry ends in a newline.
  end_line();
}

// Drops the two-dash prefix, so "--ignore-paths" becomes "ignore-paths"; long names are assumed to
// start with "--".
std::string value_name(const OptionDef& option) { return std::string(option.long_name.substr(2)); }

// Positionals come first as <name>, and each option shows its short name when it has one. For
// check-dependency this gives "--from <from> --to <to> [--ci] [--format <format>]", the brackets
// marking what may be left out.
std::string usage_line(const std::vector<PositionalDef>& positionals, const std::vector<OptionDef>& options) {
  std::vector<std::string> parts;
  for (const PositionalDef& p : positionals) parts.push_back(fmt::format("<{}>", p.name));
  for (const OptionDef& o : options) {
    const std::string_view shown = o.short_name.empty() ? o.long_name : o.short_name;
    switch (o.kind) {
      case Kind::Switch: parts.push_back(fmt::format("[{}]", shown)); break;
      case Kind::Optional: parts.push_back(fmt::format("[{} <{}>]", shown, value_name(o))); break;
      case Kind::Required: parts.push_back(fmt::format("{} <{}>", shown, value_name(o))); break;
    }
  }
  return text::join(parts, " ");
}

// Sections in order: usage, then description, then positional arguments only when any are defined,
// then options with a closing help entry, and at the top level the full command list taken from
// commands().
std::string help_text(std::string_view command_path, std::string_view usage, std::string_view description,
                      const std::vector<PositionalDef>& positionals, const std::vector<OptionDef>& options,
                      bool list_commands) {
  std::string out = "Usage: ";
  out += command_path;
  if (!usage.empty()) {
    out += ' ';
    out += usage;
  }
  out += "\n\n";
  out += description;
  out += "\n\n";
  if (!positionals.empty()) {
    out += "Positional Arguments:\n";
    for (const PositionalDef& p : positionals) append_entry(out, p.name, p.help);
    out += '\n';
  }
  out += "Options:\n";
  for (const OptionDef& o : options) {
    const std::string label =
        o.short_name.empty() ? std::string(o.long_name) : fmt::format("{}, {}", o.short_name, o.long_name);
    append_entry(out, label, o.help);
  }
  append_entry(out, "--help, help", "display usage information");
  if (list_commands) {
    out += "\nCommands:\n";
    for (const CommandDef& c : commands()) append_entry(out, c.name, c.description);
  }
  return out;
}

// ---- suggestions ----

using Trigram = std::array<char32_t, 3>;

// Characters are decoded as UTF-8, with invalid bytes becoming U+FFFD, then padded with two spaces
// in front and one behind, giving one trigram per character plus one. For "ab" that is "  a", "
// ab" and "ab "; an empty string yields the single trigram of three spaces.
std::vector<Trigram> trigrams(std::string_view s) {
  std::vector<char32_t> chars = {U' ', U' '};
  for (std::size_t pos = 0; pos < s.size();) {
    const text::Decoded d = text::decode(s, pos);
    chars.push_back(d.valid ? d.code_point : U'\uFFFD');
    pos += d.length;
  }
  chars.push_back(U' ');
  std::vector<Trigram> out;
  for (std::size_t i = 0; i + 2 < chars.size(); ++i) out.push_back({chars[i], chars[i + 1], chars[i + 2]});
  return out;
}

// The candidate sharing most of the argument's trigrams; the earliest on a
// tie. Every candidate is scored against the same argument, so comparing
// counts is comparing scores.
std::string_view best_candidate(std::string_view argument, const std::vector<std::string_view>& candidates) {
  // Each trigram of the argument counts once if it occurs anywhere in the candidate, so a repeated
  // trigram in the argument can count twice. An empty candidate list returns an empty view;
  // parse_level always passes at least "--help" and "help".
  const std::vector<Trigram> given = trigrams(argument);
  std::string_view best;
  std::size_t best_count = 0;
  bool first = true;
  for (std::string_view candidate : candidates) {
    const std::vector<Trigram> theirs = trigrams(candidate);
    std::size_t count = 0;
    for (const Trigram& t : given) {
      for (const Trigram& u : theirs) {
        if (t == u) {
          ++count;
          break;
        }
      }
    }
    // Strictly greater, so a later candidate with an equal count never replaces the earlier one;
    // first makes the opening candidate win even with zero matches.
    if (first || count > best_count) {
      best = candidate;
      best_count = count;
      first = false;
    }
  }
  return best;
}

// ---- value readers ----

// Decimal 0 to 255 with one optional leading "+"; the messages are the ones
// users of the program already see for this option.
support::Result<std::uint8_t> read_byte(std::string_view value) {
  if (value.empty()) return support::Error{"cannot parse integer from empty string"};
  std::string_view digits = value;
  if (digits.front() == '+') {
    if (digits.size() == 1) return support::Error{"invalid digit found in string"};
    digits.remove_prefix(1);
  }
  // Leading zeros are accepted ("007" reads as 7), and a "-" sign fails as an invalid digit.
  unsigned result = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return support::Error{"invalid digit found in string"};
    result = result * 10 + static_cast<unsigned>(c - '0');
    // Checked after every digit, so result never exceeds 2559 and cannot wrap: "256" fails at its
    // third digit as 25 * 10 + 6 = 256.
    if (result > 255) return support::Error{"number too large to fit in target type"};
  }
  return static_cast<std::uint8_t>(result);
}

support::Result<Values::Slot> read_value(Reader reader, std::string_view value) {
  switch (reader) {
    case Reader::Text: return Values::Slot(std::string(value));
    case Reader::Language: {
      // Errors from the converters are passed on unchanged; parse_level wraps them with the option
      // name and value.
      auto language = core::language_from_arg_value(value);
      if (!language) return language.take_error();
      return Values::Slot(*language);
    }
    case Reader::Byte: {
      auto byte = read_byte(value);
      if (!byte) return byte.take_error();
      return Values::Slot(*byte);
    }
  }
  // Reached only for a Reader value outside the three enumerators.
  return support::Error{"unknown value reader"};
}

// ---- the parse loop ----

bool is_help_trigger(std::string_view arg) { return arg == "--help" || arg == "help"; }

// One parsing level. positionals and options are references into the static tables, so a Level
// must not outlive them. top enables command-name matching and the subcommand requirement.
struct Level {
  std::string_view description;
  std::string usage;
  const std::vector<PositionalDef>& positionals;
  const std::vector<OptionDef>& options;
  bool top = false;
};

// The outcome of one level before records are built.
struct LevelOutcome {
  bool help = false;
  std::optional<std::size_t> command;  // top level: index of the chosen subcommand
  std::size_t command_args_from = 0;   // top level: first argument after its name
};

// Walks the arguments once, filling values by option index. Option names match exactly, against
// either the short or the long name. At the top level, the first non-option argument naming a
// command ends the walk at once, leaving the rest for that command. Otherwise, unless help was
// asked for, all missing positionals and required options are reported together in one error, and
// at the top level so is the subcommand list.
support::Result<LevelOutcome> parse_level(const Level& level, std::span<const std::string_view> args, Values& values) {
  LevelOutcome outcome;
  bool options_ended = false;
  std::size_t next_positional = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // "--help" or "help" only sets a flag; parsing carries on, so a command name after it at the
    // top level can still be found.
    if (!options_ended && is_help_trigger(arg)) {
      outcome.help = true;
      continue;
    }
    if (!options_ended && arg.starts_with('-')) {
      // After "--", dash-led arguments, "--help" and "help" are taken as positionals or command
      // names, or rejected as unrecognized.
      if (arg == "--") {
        options_ended = true;
        continue;
      }
      // Once help was requested, any further option is an error, as in "help --ci"; "--",
      // positionals and a top-level command name are still accepted.
      if (outcome.help) return support::Error{"Trailing arguments are not allowed after `help`."};
      std::size_t index = 0;
      while (index < level.options.size() && level.options[index].short_name != arg &&
             level.options[index].long_name != arg) {
        ++index;
      }
      if (index == level.options.size()) {
        // The suggestion list is every short and long name of this level plus the two help
        // triggers, so a misspelled option always gets some suggestion.
        std::vector<std::string_view> candidates;
        for (const OptionDef& o : level.options) {
          if (!o.short_name.empty()) candidates.push_back(o.short_name);
          candidates.push_back(o.long_name);
        }
        candidates.push_back("--help");
        candidates.push_back("help");
        return support::fail("Unrecognized argument: \"{}\". Did you mean \"{}\"?\n", arg,
                             best_candidate(arg, candidates));
      }
      const OptionDef& option = level.options[index];
      if (option.kind == Kind::Switch) {
        // A repeated switch just stores true again; only valued options are checked for
        // duplicates.
        values.slot(index) = true;
        continue;
      }
      // The next argument is taken as the value even when it starts with "-" or is "--help"; only
      // running out of arguments is an error.
      if (i + 1 == args.size()) return support::fail("No value provided for option '{}'.\n", arg);
      const std::string_view value = args[++i];
      // A slot that is no longer monostate was filled by an earlier occurrence, so "--format json
      // --format markdown" fails here before the second value is read.
      if (!std::holds_alternative<std::monostate>(values.slot(index))) {
        return support::fail("Error parsing option '{}' with value '{}': duplicate values provided\n", arg, value);
      }
      auto read = read_value(option.reader, value);
      if (!read) return support::fail("Error parsing option '{}' with value '{}': {}\n", arg, value, read.error().message);
      values.slot(index) = std::move(*read);
      continue;
    }
    // Only the top level has commands; a command name at a subcommand level falls through to
    // positional matching.
    if (level.top) {
      const auto& table = commands();
      for (std::size_t c = 0; c < table.size(); ++c) {
        if (table[c].name == arg) {
          outcome.command = c;
          outcome.command_args_from = i + 1;
          return outcome;
        }
      }
    }
    if (next_positional < level.positionals.size()) {
      values.positionals()[next_positional++] = std::string(arg);
      continue;
    }
    // Reached for an extra non-option argument once all positionals are filled; at the top level,
    // with none defined, this covers any word that is not a command name.
    return support::fail("Unrecognized argument: {}\n", arg);
  }
  // A help request skips the requirement checks, so "check-dependency --help" shows help although
  // --from and --to are missing.
  if (outcome.help) return outcome;

  std::vector<std::string> sections;
  std::string missing;
  for (std::size_t p = next_positional; p < level.positionals.size(); ++p) {
    missing += fmt::format("\n    {}", level.positionals[p].name);
  }
  if (!missing.empty()) sections.push_back("Required positional arguments not provided:" + missing);
  missing.clear();
  for (std::size_t o = 0; o < level.options.size(); ++o) {
    if (level.options[o].kind == Kind::Required && std::holds_alternative<std::monostate>(values.slot(o))) {
      missing += fmt::format("\n    {}", level.options[o].long_name);
    }
  }
  if (!missing.empty()) sections.push_back("Required options not provided:" + missing);
  // Reaching here at the top level means no command name was seen, so this section makes the top
  // level always fail unless help was requested.
  if (level.top) {
    std::string names = "One of the following subcommands must be present:\n    help";
    for (const CommandDef& c : commands()) names += fmt::format("\n    {}", c.name);
    sections.push_back(std::move(names));
  }
  if (!sections.empty()) return support::Error{text::join(sections, "\n") + "\n"};
  return outcome;
}

}  // namespace

// Walks back over trailing slashes and "." components: "/usr/bin/q/" and "bin/q/." both give "q".
// A ".." component, an invalid UTF-8 component, or a path made only of slashes and dots returns
// the whole path unchanged, so "/" stays "/".
std::string program_name(std::string_view program_path) {
  std::string_view rest = program_path;
  while (!rest.empty()) {
    const std::size_t slash = rest.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (last.empty() || last == ".") {
      if (slash == std::string_view::npos) break;
      rest = rest.substr(0, slash);
      continue;
    }
    if (last == ".." || !text::is_valid_utf8(last)) break;
    return std::string(last);
  }
  return std::string(program_path);
}

// Most parse-loop messages already end in a newline, so the hint then follows an empty line; the
// argument-vector errors carry no trailing newline and no hint.
std::string error_output(const ParseError& error) {
  std::string out = error.message;
  out += '\n';
  if (error.run_hint) out += fmt::format("Run {} --help for more information.\n", error.program_name);
  return out;
}

ParseOutcome parse_command_line(const std::vector<std::string>& args) {
  // Every argument, including the program path, is checked for UTF-8 before anything else, and
  // this error carries no run hint.
  for (const std::string& arg : args) {
    if (!text::is_valid_utf8(arg)) {
      return ParseError{fmt::format("Invalid utf8: {}", text::lossy_utf8(arg)), false, {}};
    }
  }
  // With an empty vector there is no program path to name, so this is checked before program_name
  // is called.
  if (args.empty()) return ParseError{"No program name, argv is empty", false, {}};

  const std::string name = program_name(args.front());
  // Views into args; every value kept is copied into a std::string or a plain value when read, so
  // the result does not refer to args.
  std::vector<std::string_view> rest(args.begin() + 1, args.end());

  static const std::vector<PositionalDef> no_positionals;
  const std::vector<OptionDef>& top_options = top_level_options();
  const Level top{"A CLI tool for validating dependencies in workspaces",
                  usage_line(no_positionals, top_options) + " <command> [<args>]", no_positionals, top_options,
                  true};
  Values top_values(top_options, 0);
  auto top_outcome = parse_level(top, rest, top_values);
  // Errors from the top level and from the command level both get the run hint with the program
  // name.
  if (!top_outcome) return ParseError{top_outcome.error().message, true, name};
  // A successful top-level parse without a command happens only when help was requested, since
  // otherwise the subcommand requirement fails; so this is the top-level help.
  if (!top_outcome->command) {
    return HelpText{help_text(name, top.usage, top.description, no_positionals, top_options, true)};
  }

  const CommandDef& chosen = commands()[*top_outcome->command];
  std::vector<std::string_view> command_args;
  // Carries a top-level help request into the command, so "help scan" shows the scan help. Because
  // it is put first, options after the command name then fail: "help scan --format json" is a
  // trailing-arguments error.
  if (top_outcome->help) command_args.push_back("help");
  // Top-level options given after the command name are parsed against the command's options, so
  // "scan -q" is an unrecognized argument.
  command_args.insert(command_args.end(), rest.begin() + static_cast<std::ptrdiff_t>(top_outcome->command_args_from),
                      rest.end());
  const Level level{chosen.description, usage_line(chosen.positionals, chosen.options), chosen.positionals, chosen.options};
  Values values(chosen.options, chosen.positionals.size());
  auto outcome = parse_level(level, command_args, values);
  if (!outcome) return ParseError{outcome.error().message, true, name};
  if (outcome->help) {
    return HelpText{help_text(fmt::format("{} {}", name, chosen.name), level.usage, level.description,
                              chosen.positionals, chosen.options, false)};
  }

  // The builder runs only after the command's level parsed cleanly; the top-level values are
  // applied afterwards to Cli fields the builder does not touch.
  Cli cli{.command = chosen.build(values)};
  top_values.set("--language", cli.language);
  top_values.set("--path", cli.path);
  top_values.set("--ignore-paths", cli.ignore_paths);
  top_values.set("--quiet", cli.quiet);
  return cli;
}

}  // namespace quillbarrow::cli
