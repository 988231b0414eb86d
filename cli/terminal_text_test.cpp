// Workspace texts (package names, file names, statements) holding escape
// sequences reach every human-readable output escaped; JSON keeps its own
// escapes.

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/command_testing.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::cli {
namespace {

namespace stdfs = std::filesystem;
using testing::run_quillbarrow;
using ::testing::HasSubstr;
using ::testing::Not;

// Two packages that import each other: "p1" with a colour sequence in its
// name, "p2" with a title-setting one; a source file that links out of the
// workspace has a screen-clearing sequence in its name.
class HostileTexts : public ::testing::Test {
 protected:
  HostileTexts() {
    ws_.write("package.json", R"({"name": "root", "workspaces": ["packages/*"]})");
    ws_.write("packages/one/package.json", R"({"name": "p\u001b[31m1", "dependencies": {"p\u001b]0;x\u00072": "1"}})");
    ws_.write("packages/one/src/index.js", "import x from 'p\x1b]0;x\x07" "2';\r\n");
    ws_.write("packages/two/package.json", R"({"name": "p\u001b]0;x\u00072", "dependencies": {"p\u001b[31m1": "1"}})");
    ws_.write("packages/two/src/index.js", "import { y } from 'p\x1b[31m1'; \r\n");
    outside_.write("x.js", "");
    stdfs::create_symlink(outside_.path() / "x.js", ws_.path() / "packages/one/src/\x1b[2J.js");
  }
  testing::RunOutcome run(std::vector<std::string> args) {
    args.insert(args.begin(), {"-p", ws_.path().string(), "-l", "javascript"});
    return run_quillbarrow(args);
  }
  testkit::TempDir ws_;
  testkit::TempDir outside_;
};

bool has_raw_controls(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7f) return true;
  }
  return false;
}

TEST_F(HostileTexts, HumanReadableOutputsShowControlCharactersEscaped) {
  const std::vector<std::vector<std::string>> human = {
      {"check-circles"},
      {"check-circles", "--pretty"},
      {"validate"},
      {"validate", "--pretty"},
      {"architecture"},
  };
  for (const std::vector<std::string>& args : human) {
    const testing::RunOutcome outcome = run(args);
    const std::string shown = args.back();
    EXPECT_FALSE(has_raw_controls(outcome.out)) << shown << ":\n" << outcome.out;
    EXPECT_FALSE(has_raw_controls(outcome.err)) << shown << ":\n" << outcome.err;
    EXPECT_THAT(outcome.out, HasSubstr("p\\u{1b}[31m1")) << shown;
    EXPECT_THAT(outcome.err, HasSubstr("Skipping " + (ws_.path() / "packages/one/src/\\u{1b}[2J.js").string() +
                                       " outside the workspace root"))
        << shown;
  }
  const testing::RunOutcome pretty = run({"check-circles", "--pretty"});
  EXPECT_THAT(pretty.out, HasSubstr("p\\u{1b}]0;x\\u{7}2"));
  EXPECT_THAT(pretty.out, HasSubstr("import { y } from 'p\\u{1b}[31m1';"));

  // JSON documents escape in their own way, as before.
  const testing::RunOutcome json = run({"check-circles", "--format", "json"});
  EXPECT_THAT(json.out, HasSubstr(R"(p\u001b[31m1)"));
  EXPECT_THAT(json.out, Not(HasSubstr("\\u{1b}")));
  const testing::RunOutcome scan = run({"scan"});
  EXPECT_THAT(scan.out, HasSubstr(R"(import { y } from 'p\u001b[31m1';)"));
}

}  // namespace
}  // namespace quillbarrow::cli
