/*
 * Runs check-circles on a small JavaScript workspace without circles. It checks the JSON form, the
 * unknown-format error and the exit code for a broken config.
 */
#include "cli/validation/circles.h"

#include <gtest/gtest.h>

#include "cli/command_testing.h"
#include "testkit/temp_dir.h"

namespace quillbarrow::cli::validation::circles {
namespace {

using testing::run_quillbarrow;

TEST(CheckCircles, JsonWithoutCirclesAndUnknownFormatAfterTheWork) {
  testkit::TempDir dir;
  dir.write("package.json", R"({"name": "web"})");
  dir.write("src/a.js", "import { b } from './b';\n");
  dir.write("src/b.js", "export const b = 2;\n");
  const std::string path = dir.path().string();
  // --ci gives 0 when no circle is found.
  const testing::RunOutcome json = run_quillbarrow({"-q", "-p", path, "check-circles", "--format", "json", "--ci"});
  EXPECT_EQ(json.code, 0);
  EXPECT_EQ(json.out, "{\n  \"circles\": []\n}\n");

  // Format names are case-sensitive. The error goes to stderr and stdout stays empty.
  const testing::RunOutcome markdown = run_quillbarrow({"-q", "-p", path, "check-circles", "--format", "Markdown"});
  EXPECT_EQ(markdown.code, 2);
  EXPECT_EQ(markdown.out, "");
  EXPECT_EQ(markdown.err, "Unknown format: 'Markdown'. Expected 'markdown' or 'json'.\n");

  // An unparsable quillbarrow.json maps to exit code 3.
  dir.write("quillbarrow.json", "{");
  const testing::RunOutcome broken = run_quillbarrow({"-p", path, "check-circles"});
  EXPECT_EQ(broken.code, 3);
  EXPECT_EQ(broken.err.rfind("ERROR Failed to load configuration: ", 0), 0u) << broken.err;
}

}  // namespace
}  // namespace quillbarrow::cli::validation::circles
