/*
 * Unit tests pin the exact text of each piece of the rules report: caret placement, location
 * formatting, the source snippet and the whole listing. Fixtures built by end_at and violation
 * appear word for word in the expected strings, so changing them shifts many expectations. Most
 * checks run with colour off and compare plain text byte for byte. The colour checks spell out
 * every escape, so they show where painting starts and stops.
 */
#include "cli/validation/violations_pretty_print.h"

#include <sstream>

#include <gtest/gtest.h>

namespace quillbarrow::cli::validation::violations_pretty_print {
namespace {

using namespace std::chrono_literals;

// Pieces not passed stay unset. The tests also pass empty strings to show that an empty module or
// item adds nothing, just as an unset one does.
ViolationLocation end_at(std::optional<std::string> package, std::optional<std::string> module = std::nullopt,
                         std::optional<std::string> item = std::nullopt) {
  ViolationLocation location;
  location.package = std::move(package);
  location.module = std::move(module);
  location.item = std::move(item);
  return location;
}

// The two ends get fixed modules, "a" for the source and "b" for the target, which is why entries
// read like "long-name::a -> ui::b". A snippet is printed only when `at` is given.
RuleViolation violation(std::string from, std::string to, std::optional<core::SourceLocation> at = std::nullopt) {
  return RuleViolation{end_at(std::move(from), "a"), end_at(std::move(to), "b"), std::move(at)};
}

TEST(CaretSpan, ModulePathThenPackageThenTrimmedStatement) {
  struct Case {
    std::string statement;
    ViolationLocation target;
    CaretSpan span;
  };
  // The rows follow the three rules in order. "core::domain" is found at byte 4 for 12 bytes, and
  // the package alone at 26. Trimming "  import x from 'y';\t" leaves 18 bytes from offset 2. A
  // blank statement still gets one caret, at its end (3), or at 0 when it is empty.
  const std::vector<Case> cases = {
      {"use core::domain::Money;", end_at("core", "domain"), {4, 12}},
      // The relative path does not spell the module path, so the package
      // alone is underlined.
      {"import { Money } from '../core/domain';", end_at("core", "domain"), {26, 4}},
      {"import 'core'; // core", end_at("core", ""), {8, 4}},
      {"  import x from 'y';\t", end_at("core", "domain"), {2, 18}},
      {"\xc2\xa0import z", end_at(std::nullopt, "domain"), {2, 8}},
      {"   ", end_at("core"), {3, 1}},
      {"", end_at("core"), {0, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(caret_span(c.statement, c.target), c.span) << c.statement;
}

TEST(FormatLocation, PiecesFilePathOrUnknown) {
  ViolationLocation file_only;
  file_only.file_path = "src/a.ts";
  file_only.line = 3;
  EXPECT_EQ(format_location(end_at("pkg", "", "item"), false), "pkg::item");
  EXPECT_EQ(format_location(end_at("pkg", "api::users"), false), "pkg::api::users");
  // With no package the module keeps its "::" prefix, and the empty item adds nothing, so the
  // result is "::api".
  EXPECT_EQ(format_location(end_at(std::nullopt, "api", ""), false), "::api");
  EXPECT_EQ(format_location(file_only, false), "src/a.ts");
  EXPECT_EQ(format_location(ViolationLocation{}, false), "<unknown>");
  EXPECT_EQ(format_location(end_at("pkg", "api", "x"), true),
            "\x1b[36mpkg\x1b[0m\x1b[37m::api\x1b[0m\x1b[2m::x\x1b[0m");
  EXPECT_EQ(format_location(file_only, true), "\x1b[33msrc/a.ts\x1b[0m");
}

std::string snippet(std::uint64_t line, std::string statement, ViolationLocation target, bool colour = false) {
  std::ostringstream out;
  const core::SourceLocation at{"src/app.ts", line, std::move(statement)};
  print_evidence_diagnostic(out, colour, at, RuleViolation{ViolationLocation{}, std::move(target), at});
  return out.str();
}

TEST(EvidenceDiagnostic, GutterIsAtLeastTwoDigitsWide) {
  EXPECT_EQ(snippet(7, "import { Money } from '../core/domain';", end_at("core", "domain")),
            "      --> src/app.ts:7\n"
            "      |\n"
            "    7 | import { Money } from '../core/domain';\n"
            "      |                           ^^^^\n"
            "      |\n");
  EXPECT_EQ(snippet(1234, "x", end_at("y")),
            "        --> src/app.ts:1234\n"
            "        |\n"
            "   1234 | x\n"
            "        | ^\n"
            "        |\n");
  EXPECT_EQ(snippet(7, "core", end_at("core"), true),
            "      \x1b[1;34m-->\x1b[0m src/app.ts:7\n"
            "      \x1b[1;34m|\x1b[0m\n"
            "   \x1b[1;34m 7\x1b[0m \x1b[1;34m|\x1b[0m core\n"
            "      \x1b[1;34m|\x1b[0m \x1b[1;31m^^^^\x1b[0m\n"
            "      \x1b[1;34m|\x1b[0m\n");
}

std::string listing(const ValidationResult& result) {
  std::ostringstream out;
  // 45600 microseconds is printed as "45.60ms", with two decimals of milliseconds.
  display_rules_validation_result(out, false, result, 45600us);
  return out.str();
}

TEST(RulesListing, WithoutViolationsThreeLines) {
  EXPECT_EQ(listing(ValidationResult{{}, 5, 5}),
            "\n"
            "   Checked 5 cross-package dependencies\n"
            "✅ All 5 dependencies are allowed by rules (45.60ms)\n");
}

// Pairs keep the order in which each first appears, and repeats add up ("a → core" counts 2).
// Names are padded to the widest name in bytes, here 9 for "long-name" and "<unknown>". A source
// end with only a file path counts as "<unknown>" in the pair table but shows "loose.ts" in its
// entry. "core::b" does not occur in "import 'core/b';", so "core" is underlined from byte 8.
TEST(RulesListing, PairsInFirstOrderPaddedByBytesThenEntries) {
  RuleViolation unknown_from = violation("x", "core");
  unknown_from.from = ViolationLocation{};
  unknown_from.from.file_path = "loose.ts";
  const ValidationResult result{{violation("a", "core", core::SourceLocation{"a/x.ts", 12, "import 'core/b';"}),
                                 violation("long-name", "ui"), violation("a", "core"), unknown_from},
                                9,
                                5};
  EXPECT_EQ(listing(result),
            "\n"
            "   Checked 9 cross-package dependencies\n"
            "❌ Found 4 rule violations (45.60ms)\n"
            "\n"
            "   Disallowed package dependencies (3 unique edges):\n"
            "     a          →  core  (2 violations)\n"
            "     long-name  →  ui    (1 violation)\n"
            "     <unknown>  →  core  (1 violation)\n"
            "\n"
            "  ✗ a::a -> core::b\n"
            "      --> a/x.ts:12\n"
            "      |\n"
            "   12 | import 'core/b';\n"
            "      |         ^^^^\n"
            "      |\n"
            "  ✗ long-name::a -> ui::b\n"
            "  ✗ a::a -> core::b\n"
            "  ✗ loose.ts -> core::b\n"
            "\n"
            "💡 Add rules to 'quillbarrow.yaml' to allow these dependencies,\n"
            "   or refactor the code to remove the disallowed dependencies.\n");
}

TEST(RulesListing, OnePairIsOneEdgeAndColourLeavesPaddingOnPlainText) {
  std::ostringstream out;
  display_rules_validation_result(out, true, ValidationResult{{violation("web", "core")}, 1, 0}, 1s);
  const std::string text = out.str();
  // With a single pair, "edge" and "violation" stay singular.
  EXPECT_NE(text.find("\x1b[33m   Disallowed package dependencies (1 unique edge):\x1b[0m\n"), std::string::npos);
  EXPECT_NE(text.find("     \x1b[36mweb\x1b[0m  \x1b[2m→\x1b[0m  \x1b[36mcore\x1b[0m  \x1b[2m(1 violation)\x1b[0m\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace quillbarrow::cli::validation::violations_pretty_print
