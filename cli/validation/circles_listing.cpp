/*
 * Renders circles as the human listing. Circles without a package come first, then circles inside
 * packages grouped by package. Each circle is followed by the imports that close it, and a closing
 * total shows the elapsed time. display_circular_dependency_result sorts circles into the two
 * sections, print_circle_line and print_evidence write each circle, and shorten_statement caps the
 * source lines shown.
 */
#include "cli/validation/circles_listing.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "support/duration.h"
#include "support/style.h"

namespace quillbarrow::cli::validation::circles {
namespace {

using core::validation::circles::CycleEvidence;
using support::style::Style;

// A shortened statement is at most 77 bytes plus "...", so it stays within this limit.
constexpr std::size_t kStatementLimit = 80;
constexpr std::size_t kStatementKept = 77;

void print_evidence(std::ostream& out, bool colour, const CircularDependency& circle, std::size_t indent) {
  const Style dimmed = Style().dimmed();
  for (const CycleEvidence& step : circle.evidence) {
    // A step without locations prints nothing, not even its from → to line.
    if (step.locations.empty()) continue;
    // indent is 0 under cross-package circles and 3 under module-level ones. So the arrow line
    // starts after 5 or 8 spaces, file lines after 7 or 10, and statements after 10 or 13.
    out << std::string(5 + indent, ' ') << dimmed.paint("→", colour) << ' ' << dimmed.paint(step.from, colour) << " → "
        << Style().cyan().paint(step.to, colour) << '\n';
    for (const core::SourceLocation& location : step.locations) {
      out << std::string(7 + indent, ' ') << dimmed.paint("📄", colour) << ' ' << dimmed.paint(location.file, colour)
          << ':' << Style().blue().paint(std::to_string(location.line), colour) << '\n';
      out << std::string(10 + indent, ' ')
          << Style().dimmed().italic().paint(shorten_statement(location.statement), colour) << '\n';
    }
  }
}

void print_circle_line(std::ostream& out, bool colour, const CircularDependency& circle, std::string_view lead) {
  out << lead << Style().red().paint("🔄", colour) << ' '
      << Style().yellow().paint(core::validation::circles::display(circle), colour) << '\n';
}

}  // namespace

std::string shorten_statement(std::string_view statement) {
  if (statement.size() <= kStatementLimit) return std::string(statement);
  std::size_t cut = kStatementKept;
  // Back to the lead byte of the character that byte 77 falls inside (UTF-8
  // continuation bytes are 10xxxxxx; a character has at most three of them).
  for (int step = 0; step < 3 && cut > 0 && (static_cast<unsigned char>(statement[cut]) & 0xC0) == 0x80; ++step) {
    --cut;
  }
  return std::string(statement.substr(0, cut)) + "...";
}

void print_circular_dependency_header(std::ostream& out, bool colour) {
  out << Style().blue().bold().paint("🔄 Checking for circular dependencies...", colour) << '\n';
}

void display_circular_dependency_result(std::ostream& out, bool colour, const std::vector<CircularDependency>& circles,
                                        std::chrono::nanoseconds duration) {
  const std::string elapsed = support::format_duration(duration);
  const Style red_bold = Style().red().bold();
  if (circles.empty()) {
    out << Style().green().bold().paint(fmt::format("✅ No circular dependencies found! ({})", elapsed), colour) << '\n';
    return;
  }

  // Pointers into `circles`, used only while this call runs.
  std::vector<const CircularDependency*> between;
  // Package name and its circles, in the order of each package's first circle.
  std::vector<std::pair<std::string, std::vector<const CircularDependency*>>> within;
  // Counts module-level circles across all groups for the section header; each group header counts
  // only its own circles.
  std::size_t within_count = 0;
  for (const CircularDependency& circle : circles) {
    if (!circle.package) {
      between.push_back(&circle);
      continue;
    }
    ++within_count;
    // A linear search keeps groups in first-appearance order. Circles in core, web, core give the
    // groups core (2) and web (1).
    auto group = std::find_if(within.begin(), within.end(), [&](const auto& g) { return g.first == *circle.package; });
    if (group == within.end()) group = within.insert(within.end(), {*circle.package, {}});
    group->second.push_back(&circle);
  }

  if (!between.empty()) {
    out << red_bold.paint(fmt::format("📦 Cross-package circular dependencies ({}):", between.size()), colour) << '\n';
    for (const CircularDependency* circle : between) {
      print_circle_line(out, colour, *circle, "  ");
      print_evidence(out, colour, *circle, 0);
    }
    out << '\n';
  }
  if (!within.empty()) {
    out << red_bold.paint(fmt::format("🧩 Module-level circular dependencies ({}):", within_count), colour) << '\n';
    for (const auto& [package, members] : within) {
      out << "  " << Style().cyan().paint("📁", colour) << ' ' << Style().cyan().bold().paint(package, colour)
          << fmt::format(" ({} cycles):", members.size()) << '\n';
      for (const CircularDependency* circle : members) {
        print_circle_line(out, colour, *circle, "    ");
        print_evidence(out, colour, *circle, 3);
      }
    }
    out << '\n';
  }
  // The total counts the circles of both sections.
  out << red_bold.paint(fmt::format("❌ Found {} circular dependencies ({})", circles.size(), elapsed), colour) << '\n';
}

}  // namespace quillbarrow::cli::validation::circles
