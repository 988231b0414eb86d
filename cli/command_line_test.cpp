#include "cli/command_line.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillbarrow::cli {
namespace {

const char* const kTopLevelHelp = R"(Usage: quillbarrow [-l <language>] [-p <path>] [-i <ignore-paths>] [-q] <command> [<args>]

A CLI tool for validating dependencies in workspaces

Options:
  -l, --language    the programming language of the workspace. This is required
                    to determine which parser to use.
  -p, --path        path to the workspace to analyze. Defaults to current
                    working directory.
  -i, --ignore-paths
                    comma-separated list of directory names to be ignored during
                    the scan (e.g., "examples,benchmarks")
  -q, --quiet       suppress all logging output. Only print the results to
                    stdout (recommended for programmatic use)
  --help, help      display usage information

Commands:
  read-config       Read and display configuration file
  write-config      Write or initialize a configuration file
  upload            Upload scan results to the QuillBarrow server
  scan              Scan the codebase and print the resulting dependency graph
                    as JSON
  validate          Validate dependencies against architectural rules and
                    regarding circular dependencies
  diff              Compare two validation outputs and show the diff
  check-circles     Check the workspace for circular dependencies
  validate-rules    Validate dependencies against architectural rules only (no
                    circular dependency check)
  architecture      Print a compact architecture summary suitable as LLM
                    context.
  suggest-layers    Suggest a layered architecture inferred from the actual
                    package dependency graph: proposed layers, rules for
                    observed dependencies only, and per-package evidence.
                    Read-only — apply via `write-config` or the UI.
  check-dependency  Check whether a dependency edge is allowed by the
                    architectural rules. Config-only — scans the workspace only
                    for an endpoint that is a source-file path.
  check-import      Combined preflight for one import: rule check + cycle check,
                    one verdict. Endpoints accept `pkg::module` names or
                    source-file paths.
  explain-dependency
                    Explain one dependency: list every reference behind it —
                    imported items, source file:line, and the exact statement.
  context           Show one block's full context: layer, applicable rules,
                    actual in/out edges, transitive dependents (blast radius),
                    and cycle participation.
  would-create-cycle
                    Check whether adding a dependency would create a circular
                    dependency.
  placement         Show where a node belongs and its full allowed dependency
                    neighbourhood. Config-only — scans the workspace only for a
                    node that is a source-file path.
)";

const char* const kDiffHelp = R"(Usage: quillbarrow diff <base> <head> [--pretty]

Compare two validation outputs and show the diff

Positional Arguments:
  base              path to the base validation output (JSON file)
  head              path to the head validation output (JSON file)

Options:
  --pretty          print the results in a human-readable format (default is
                    JSON)
  --help, help      display usage information
)";

ParseOutcome parse(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/local/bin/quillbarrow");
  return parse_command_line(args);
}

std::string help_of(const std::vector<std::string>& args) {
  ParseOutcome outcome = parse(args);
  if (!std::holds_alternative<HelpText>(outcome)) {
    ADD_FAILURE() << "no help for the arguments";
    return {};
  }
  return std::get<HelpText>(outcome).text;
}

TEST(CommandLineHelp, TopLevelHelpIsExactByEitherTrigger) {
  EXPECT_EQ(help_of({"--help"}), kTopLevelHelp);
  EXPECT_EQ(help_of({"help"}), kTopLevelHelp);
  // Global options before the trigger do not change it.
  EXPECT_EQ(help_of({"-q", "-l", "rust", "--help"}), kTopLevelHelp);
}

TEST(CommandLineHelp, SubcommandHelpIsReachedBeforeOrAfterTheName) {
  EXPECT_EQ(help_of({"help", "diff"}), kDiffHelp);
  EXPECT_EQ(help_of({"diff", "--help"}), kDiffHelp);
  EXPECT_EQ(help_of({"diff", "a", "help"}), kDiffHelp);
  EXPECT_EQ(help_of({"--help", "diff", "a", "b"}), kDiffHelp);
}

TEST(CommandLineHelp, ShortLettersLongLabelsAndEmptyUsage) {
  EXPECT_EQ(help_of({"read-config", "--help"}),
            "Usage: quillbarrow read-config\n\nRead and display configuration file\n\n"
            "Options:\n  --help, help      display usage information\n");
  EXPECT_EQ(help_of({"help", "write-config"}),
            "Usage: quillbarrow write-config [--init] [-f <format>] [-c <config>]\n\n"
            "Write or initialize a configuration file\n\n"
            "Options:\n"
            "  --init            create a new default configuration file (creates\n"
            "                    quillbarrow.yaml with example content)\n"
            "  -f, --format      output format: 'yaml' (default) or 'json'\n"
            // Exactly 80 characters still fit on the line.
            "  -c, --config      configuration content as JSON string (required unless --init\n"
            "                    is used)\n"
            "  --help, help      display usage information\n");
  EXPECT_EQ(help_of({"check-dependency", "--help"}).substr(0, 98),
            "Usage: quillbarrow check-dependency --from <from> --to <to> [--ci] [--format <format>]\n\nCheck whet");
}

// Each error as the program writes it to standard error (exit code 1).
struct ErrorCase {
  std::vector<std::string> args;
  std::string stderr_text;
};

const std::string kRun = "Run quillbarrow --help for more information.\n";

TEST(CommandLineErrors, TextsMatchExactly) {
  const std::string unknown_language =
      "Unknown language: cobol. Supported: rust, javascript, php, python, kotlin, java, go, csharp, dart";
  const std::vector<ErrorCase> cases = {
      {{},
       "One of the following subcommands must be present:\n    help\n    read-config\n    write-config\n"
       "    upload\n    scan\n    validate\n    diff\n    check-circles\n    validate-rules\n    architecture\n"
       "    suggest-layers\n    check-dependency\n    check-import\n    explain-dependency\n    context\n"
       "    would-create-cycle\n    placement\n\n" + kRun},
      // Global options belong before the command name.
      {{"validate", "-p", "x"}, "Unrecognized argument: \"-p\". Did you mean \"--ci\"?\n\n" + kRun},
      {{"validate", "--format=json"}, "Unrecognized argument: \"--format=json\". Did you mean \"--format\"?\n\n" + kRun},
      {{"write-config", "-fjson"}, "Unrecognized argument: \"-fjson\". Did you mean \"-f\"?\n\n" + kRun},
      {{"read-config", "--x"}, "Unrecognized argument: \"--x\". Did you mean \"--help\"?\n\n" + kRun},
      {{"--quite", "scan"}, "Unrecognized argument: \"--quite\". Did you mean \"--quiet\"?\n\n" + kRun},
      {{"valdate"}, "Unrecognized argument: valdate\n\n" + kRun},
      {{"diff", "a", "b", "c"}, "Unrecognized argument: c\n\n" + kRun},
      {{"architecture", "--depth", "300"},
       "Error parsing option '--depth' with value '300': number too large to fit in target type\n\n" + kRun},
      {{"architecture", "--depth", "-1"},
       "Error parsing option '--depth' with value '-1': invalid digit found in string\n\n" + kRun},
      {{"architecture", "--depth", ""},
       "Error parsing option '--depth' with value '': cannot parse integer from empty string\n\n" + kRun},
      {{"architecture", "--depth", "+"},
       "Error parsing option '--depth' with value '+': invalid digit found in string\n\n" + kRun},
      {{"architecture", "--depth", "2x"},
       "Error parsing option '--depth' with value '2x': invalid digit found in string\n\n" + kRun},
      {{"validate", "--format", "a", "--format", "a"},
       "Error parsing option '--format' with value 'a': duplicate values provided\n\n" + kRun},
      {{"-l", "cobol", "validate"}, "Error parsing option '-l' with value 'cobol': " + unknown_language + "\n\n" + kRun},
      {{"validate", "--format"}, "No value provided for option '--format'.\n\n" + kRun},
      {{"-p"}, "No value provided for option '-p'.\n\n" + kRun},
      {{"check-dependency", "--from", "a"}, "Required options not provided:\n    --to\n\n" + kRun},
      {{"context"}, "Required options not provided:\n    --node\n\n" + kRun},
      {{"would-create-cycle"}, "Required options not provided:\n    --from\n    --to\n\n" + kRun},
      {{"diff", "a"}, "Required positional arguments not provided:\n    head\n\n" + kRun},
      {{"diff"}, "Required positional arguments not provided:\n    base\n    head\n\n" + kRun},
      {{"validate", "--help", "--ci"}, "Trailing arguments are not allowed after `help`.\n" + kRun},
      {{"help", "validate", "--ci"}, "Trailing arguments are not allowed after `help`.\n" + kRun},
      // An error inside the loop wins over missing requirements found after it.
      {{"check-dependency", "--ci", "--bogus"}, "Unrecognized argument: \"--bogus\". Did you mean \"--from\"?\n\n" + kRun},
  };
  for (const ErrorCase& c : cases) {
    ParseOutcome outcome = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<ParseError>(outcome)) << ::testing::PrintToString(c.args);
    EXPECT_EQ(error_output(std::get<ParseError>(outcome)), c.stderr_text) << ::testing::PrintToString(c.args);
  }
}

TEST(CommandLineErrors, BrokenArgumentVectorsHaveNoRunLine) {
  ParseOutcome invalid = parse({"validate", "--format", "a\xff" "b"});
  ASSERT_TRUE(std::holds_alternative<ParseError>(invalid));
  EXPECT_EQ(error_output(std::get<ParseError>(invalid)), "Invalid utf8: a\xEF\xBF\xBD" "b\n");

  ParseOutcome empty = parse_command_line({});
  ASSERT_TRUE(std::holds_alternative<ParseError>(empty));
  EXPECT_EQ(error_output(std::get<ParseError>(empty)), "No program name, argv is empty\n");
}

struct RecordCase {
  std::vector<std::string> args;
  Cli expected;
};

TEST(CommandLineRecords, ValuesDefaultsAndSyntax) {
  using core::Language;
  const std::vector<RecordCase> cases = {
      {{"validate"}, Cli{.command = validation::ValidateCommand{}}},
      {{"write-config"}, Cli{.command = config::WriteConfigCommand{false, "yaml", std::nullopt}}},
      {{"scan"}, Cli{.command = scan::ScanCommand{"json"}}},
      {{"-q", "-l", "JS", "-p", " some dir ", "-i", " a,,b ", "check-dependency", "--to", "y", "--from", "x", "--ci"},
       Cli{Language::JavaScript, " some dir ", " a,,b ", true, analysis::CheckDependencyCommand{"x", "y", true, "markdown"}}},
      {{"--language", "c#", "--path", "p", "--ignore-paths", "", "--quiet", "--quiet", "read-config"},
       Cli{Language::CSharp, "p", "", true, config::ReadConfigCommand{}}},
      // "--" ends options: a dash-led positional is accepted.
      {{"diff", "--", "-x", "y"}, Cli{.command = validation::diff::DiffCommand{"-x", "y", false}}},
      {{"diff", "--pretty", "a", "--", "--help"}, Cli{.command = validation::diff::DiffCommand{"a", "--help", true}}},
      {{"--", "diff", "a", "b"}, Cli{.command = validation::diff::DiffCommand{"a", "b", false}}},
      {{"architecture", "--depth", "+2"}, Cli{.command = architecture::ArchitectureCommand{"markdown", 2}}},
      {{"architecture", "--depth", "255", "--format", "json"}, Cli{.command = architecture::ArchitectureCommand{"json", 255}}},
      // Switches may repeat; a value is the next argument whatever it looks like.
      {{"validate", "--ci", "--ci", "--format", "--pretty"}, Cli{.command = validation::ValidateCommand{true, false, "--pretty"}}},
      {{"check-circles", "--format", "help"}, Cli{.command = validation::circles::CheckCirclesCommand{false, false, "help"}}},
      {{"write-config", "-c", "{\"layers\": []}", "-f", "json", "--init"},
       Cli{.command = config::WriteConfigCommand{true, "json", "{\"layers\": []}"}}},
      {{"upload", "--server", "http://127.0.0.1:1", "--categories", ",,"},
       Cli{.command = upload::command::UploadCommand{std::nullopt, std::nullopt, ",,", "http://127.0.0.1:1"}}},
      {{"placement", "--node", " apps::web "}, Cli{.command = analysis::PlacementCommand{" apps::web ", "markdown"}}},
  };
  for (const RecordCase& c : cases) {
    ParseOutcome outcome = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<Cli>(outcome)) << ::testing::PrintToString(c.args);
    EXPECT_TRUE(std::get<Cli>(outcome) == c.expected) << ::testing::PrintToString(c.args);
  }
}

TEST(CommandLineRecords, ProgramNameIsTheLastPathComponent) {
  EXPECT_EQ(program_name("/usr/local/bin/quillbarrow"), "quillbarrow");
  EXPECT_EQ(program_name("quillbarrow"), "quillbarrow");
  EXPECT_EQ(program_name("bin/qb/"), "qb");
  EXPECT_EQ(program_name("bin/.."), "bin/..");
  EXPECT_EQ(program_name("/"), "/");
  ParseOutcome outcome = parse_command_line({"./build/qb", "nope"});
  EXPECT_EQ(error_output(std::get<ParseError>(outcome)),
            "Unrecognized argument: nope\n\nRun qb --help for more information.\n");
}

}  // namespace
}  // namespace quillbarrow::cli
