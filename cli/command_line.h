#pragma once
// The command line: the records a parsed command line fills, and the parser
// that turns an argument vector into one of them, a help text or a parse
// error. Nothing here prints or ends the process; cli/app.h does that.
//
// The rules are deliberately strict and differ from common parsers: no
// "--opt=value", no "-fvalue", an option always takes the next argument as
// its value, "--" ends options, a second value for one option is an error,
// and all missing requirements are reported together.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/language.h"

namespace quillbarrow::cli {

namespace config {
struct ReadConfigCommand {
  friend bool operator==(const ReadConfigCommand&, const ReadConfigCommand&) = default;
};
struct WriteConfigCommand {
  bool init = false;
  std::string format = "yaml";
  std::optional<std::string> config;
  friend bool operator==(const WriteConfigCommand&, const WriteConfigCommand&) = default;
};
}  // namespace config

namespace upload::command {
struct UploadCommand {
  std::optional<std::string> repository;
  std::optional<std::string> description;
  std::optional<std::string> categories;
  std::optional<std::string> server;
  friend bool operator==(const UploadCommand&, const UploadCommand&) = default;
};
}  // namespace upload::command

namespace scan {
struct ScanCommand {
  std::string format = "json";
  friend bool operator==(const ScanCommand&, const ScanCommand&) = default;
};
}  // namespace scan

namespace validation {
struct ValidateCommand {
  bool ci = false;
  bool pretty = false;
  std::string format = "markdown";
  friend bool operator==(const ValidateCommand&, const ValidateCommand&) = default;
};
namespace diff {
struct DiffCommand {
  std::string base;
  std::string head;
  bool pretty = false;
  friend bool operator==(const DiffCommand&, const DiffCommand&) = default;
};
}  // namespace diff
namespace circles {
struct CheckCirclesCommand {
  bool ci = false;
  bool pretty = false;
  std::string format = "markdown";
  friend bool operator==(const CheckCirclesCommand&, const CheckCirclesCommand&) = default;
};
}  // namespace circles
namespace rules {
struct ValidateRulesCommand {
  bool ci = false;
  bool pretty = false;
  std::string format = "markdown";
  friend bool operator==(const ValidateRulesCommand&, const ValidateRulesCommand&) = default;
};
}  // namespace rules
}  // namespace validation

namespace architecture {
struct ArchitectureCommand {
  std::string format = "markdown";
  // Taken as given (0 to 255); the handler caps it.
  std::uint8_t depth = 0;
  friend bool operator==(const ArchitectureCommand&, const ArchitectureCommand&) = default;
};
struct SuggestLayersCommand {
  std::string format = "markdown";
  friend bool operator==(const SuggestLayersCommand&, const SuggestLayersCommand&) = default;
};
}  // namespace architecture

namespace analysis {
struct CheckDependencyCommand {
  std::string from;
  std::string to;
  bool ci = false;
  std::string format = "markdown";
  friend bool operator==(const CheckDependencyCommand&, const CheckDependencyCommand&) = default;
};
struct CheckImportCommand {
  std::string from;
  std::string to;
  bool ci = false;
  std::string format = "markdown";
  friend bool operator==(const CheckImportCommand&, const CheckImportCommand&) = default;
};
struct ExplainDependencyCommand {
  std::string from;
  std::string to;
  std::string format = "markdown";
  friend bool operator==(const ExplainDependencyCommand&, const ExplainDependencyCommand&) = default;
};
struct ContextCommand {
  std::string node;
  std::string format = "markdown";
  friend bool operator==(const ContextCommand&, const ContextCommand&) = default;
};
struct WouldCreateCycleCommand {
  std::string from;
  std::string to;
  bool ci = false;
  std::string format = "markdown";
  friend bool operator==(const WouldCreateCycleCommand&, const WouldCreateCycleCommand&) = default;
};
struct PlacementCommand {
  std::string node;
  std::string format = "markdown";
  friend bool operator==(const PlacementCommand&, const PlacementCommand&) = default;
};
}  // namespace analysis

// One alternative per subcommand. The order is fixed: it is the order of the
// help's command list and of kCommandNames.
using SubCommand =
    std::variant<config::ReadConfigCommand, config::WriteConfigCommand, upload::command::UploadCommand,
                 scan::ScanCommand, validation::ValidateCommand, validation::diff::DiffCommand,
                 validation::circles::CheckCirclesCommand, validation::rules::ValidateRulesCommand,
                 architecture::ArchitectureCommand, architecture::SuggestLayersCommand,
                 analysis::CheckDependencyCommand, analysis::CheckImportCommand,
                 analysis::ExplainDependencyCommand, analysis::ContextCommand,
                 analysis::WouldCreateCycleCommand, analysis::PlacementCommand>;

inline constexpr std::array<std::string_view, 16> kCommandNames = {
    "read-config",      "write-config",   "upload",       "scan",
    "validate",         "diff",           "check-circles", "validate-rules",
    "architecture",     "suggest-layers", "check-dependency", "check-import",
    "explain-dependency", "context",      "would-create-cycle", "placement"};
static_assert(std::variant_size_v<SubCommand> == kCommandNames.size());

inline std::string_view command_name(const SubCommand& command) { return kCommandNames[command.index()]; }

struct Cli {
  std::optional<core::Language> language = std::nullopt;
  std::optional<std::string> path = std::nullopt;
  // The raw -i value; split later at start-up.
  std::optional<std::string> ignore_paths = std::nullopt;
  bool quiet = false;
  SubCommand command;
  friend bool operator==(const Cli&, const Cli&) = default;
};

// A help request: `text` goes to standard output followed by one more
// newline, and the run ends with 0.
struct HelpText {
  std::string text;
};

// A command line that cannot be parsed; the run ends with 1.
struct ParseError {
  std::string message;
  // "Run {} --help for more information." follows the message, except for
  // the argument-vector faults (invalid UTF-8, no program path).
  bool run_hint = true;
  std::string program_name;
};

// What goes to standard error for a parse error.
std::string error_output(const ParseError& error);

using ParseOutcome = std::variant<Cli, HelpText, ParseError>;

// `args` is the whole argument vector, the program path first.
ParseOutcome parse_command_line(const std::vector<std::string>& args);

// The last component of the program path ("quillbarrow" for
// "/usr/bin/quillbarrow"), or the path itself when it has none.
std::string program_name(std::string_view program_path);

}  // namespace quillbarrow::cli
