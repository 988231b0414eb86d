/*
 * Compares generated documents with checked-in golden files. expect_stable_golden_scan runs a scan
 * twice, renders each result as pretty JSON of a Workspace, expects both renderings to match, and
 * then checks the first one against the golden file.
 */
#include "testkit/golden.h"

#include <cstdlib>
#include <fstream>
#include <utility>

#include <gtest/gtest.h>

#include "testkit/temp_dir.h"

namespace quillbarrow::testkit {

void expect_golden(const std::string& document, std::string_view relative) {
  const std::filesystem::path file = source_path(relative);
  // Any value of the variable, even an empty one, makes this rewrite the file before the
  // comparison, so the comparison then reads back what was just written.
  if (std::getenv("QB_UPDATE_GOLDEN") != nullptr) std::ofstream(file, std::ios::binary) << document << "\n";
  EXPECT_EQ(document + "\n", read_file(file))
      << relative << " differs; after a deliberate change, run the test with QB_UPDATE_GOLDEN=1 to rewrite it";
}

std::vector<core::BuildingBlock> expect_stable_golden_scan(
    const std::function<support::Result<std::vector<core::BuildingBlock>>()>& scan, std::string_view relative) {
  support::Result<std::vector<core::BuildingBlock>> first = scan();
  // A failed first scan returns at once, and the second scan is never run.
  if (!first.ok()) {
    ADD_FAILURE() << first.error().message;
    return {};
  }
  const std::string document = core::Workspace{*first}.to_json_pretty();
  support::Result<std::vector<core::BuildingBlock>> second = scan();
  EXPECT_TRUE(second.ok() && core::Workspace{*second}.to_json_pretty() == document) << "a second scan differs";
  expect_golden(document, relative);
  return std::move(first).value();
}

}  // namespace quillbarrow::testkit
