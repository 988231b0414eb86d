/*
 * Checks shorten_statement at and around its byte limits, and the full text of the circles
 * listing, both plain and coloured. The listing helper turns colour off and fixes the duration at
 * 250µs, so whole outputs compare as exact strings.
 */
#include "cli/validation/circles_listing.h"

#include <sstream>

#include <gtest/gtest.h>

namespace quillbarrow::cli::validation::circles {
namespace {

using namespace std::chrono_literals;
using core::validation::circles::CycleEvidence;

TEST(ShortenStatement, CutsAfter80BytesAtACharacterBoundary) {
  const std::string eighty(80, 'a');
  // Exactly 80 bytes is kept whole; 81 bytes is cut to 77 plus "...".
  EXPECT_EQ(shorten_statement(eighty), eighty);
  EXPECT_EQ(shorten_statement(eighty + "b"), std::string(77, 'a') + "...");
  // "é" takes bytes 76 and 77, "→" bytes 75 to 77: byte 77 lies inside them.
  EXPECT_EQ(shorten_statement(std::string(76, 'a') + "é" + std::string(10, 'b')), std::string(76, 'a') + "...");
  EXPECT_EQ(shorten_statement(std::string(75, 'a') + "→" + std::string(10, 'b')), std::string(75, 'a') + "...");
  // Here byte 77 is the arrow's lead byte, so cut does not step back.
  EXPECT_EQ(shorten_statement(std::string(77, 'a') + "→" + std::string(10, 'b')), std::string(77, 'a') + "...");
}

std::string listing(const std::vector<CircularDependency>& circles) {
  std::ostringstream out;
  display_circular_dependency_result(out, false, circles, 250us);
  return out.str();
}

CircularDependency circle(std::vector<std::string> cycle, std::optional<std::string> package,
                          std::vector<CycleEvidence> evidence = {}) {
  CircularDependency c;
  c.cycle = std::move(cycle);
  c.package = std::move(package);
  c.evidence = std::move(evidence);
  return c;
}

TEST(CirclesListing, NoneIsOneLine) { EXPECT_EQ(listing({}), "✅ No circular dependencies found! (250.00µs)\n"); }

TEST(CirclesListing, CrossPackageOnly) {
  // The second evidence step has no locations, so only the first step's lines appear.
  EXPECT_EQ(listing({circle({"web", "core", "web"}, std::nullopt,
                            {{"web", "core", {{"web/a.ts", 3, "import 'core';"}}}, {"core", "web", {}}})}),
            "📦 Cross-package circular dependencies (1):\n"
            "  🔄 web → core → web\n"
            "     → web → core\n"
            "       📄 web/a.ts:3\n"
            "          import 'core';\n"
            "\n"
            "❌ Found 1 circular dependencies (250.00µs)\n");
}

TEST(CirclesListing, ModuleLevelGroupedByPackageInFirstOrder) {
  // Longer than 80 bytes, so the listing shows its first 77 bytes and "...".
  const std::string long_statement = "import { " + std::string(80, 'x') + " } from './b';";
  // The package-less circle is third in the input yet leads the output, and core's second circle
  // joins its group ahead of web. The module-level header counts 3 while the total counts 4.
  EXPECT_EQ(listing({circle({"core::a", "core::b", "core::a"}, "core",
                            {{"core::a", "core::b", {{"core/a.ts", 1, long_statement}, {"core/a.ts", 9, "b()"}}}}),
                     circle({"web::x", "web::x"}, "web"), circle({"p", "q", "p"}, std::nullopt),
                     circle({"core::c", "core::d", "core::c"}, "core")}),
            "📦 Cross-package circular dependencies (1):\n"
            "  🔄 p → q → p\n"
            "\n"
            "🧩 Module-level circular dependencies (3):\n"
            "  📁 core (2 cycles):\n"
            "    🔄 core::a → core::b → core::a\n"
            "        → core::a → core::b\n"
            "          📄 core/a.ts:1\n"
            "             " + long_statement.substr(0, 77) + "...\n"
            "          📄 core/a.ts:9\n"
            "             b()\n"
            "    🔄 core::c → core::d → core::c\n"
            "  📁 web (1 cycles):\n"
            "    🔄 web::x → web::x\n"
            "\n"
            "❌ Found 4 circular dependencies (250.00µs)\n");
}

TEST(CirclesListing, ColourPaintsEachPiece) {
  std::ostringstream out;
  // With colour on, the icon, name, file, line number and statement each carry their own escape
  // and reset, and module-level evidence sits 3 spaces deeper.
  display_circular_dependency_result(out, true, {circle({"a", "b", "a"}, "p", {{"a", "b", {{"f", 2, "s"}}}})}, 1ms);
  EXPECT_EQ(out.str(),
            "\x1b[1;31m🧩 Module-level circular dependencies (1):\x1b[0m\n"
            "  \x1b[36m📁\x1b[0m \x1b[1;36mp\x1b[0m (1 cycles):\n"
            "    \x1b[31m🔄\x1b[0m \x1b[33ma → b → a\x1b[0m\n"
            "        \x1b[2m→\x1b[0m \x1b[2ma\x1b[0m → \x1b[36mb\x1b[0m\n"
            "          \x1b[2m📄\x1b[0m \x1b[2mf\x1b[0m:\x1b[34m2\x1b[0m\n"
            "             \x1b[2;3ms\x1b[0m\n"
            "\n"
            "\x1b[1;31m❌ Found 1 circular dependencies (1.00ms)\x1b[0m\n");
}

}  // namespace
}  // namespace quillbarrow::cli::validation::circles
