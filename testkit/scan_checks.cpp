/*
 * Helpers that turn scanner results into short comparable texts, find blocks in a tree, and
 * compare scan documents with golden files. expect_stable_golden_scan ties these together: it runs
 * the scan twice, renders the first result through a Workspace as pretty JSON, checks that the
 * second run renders the same, and then hands the document to expect_golden.
 */
#include "testkit/scan_checks.h"

#include <cstdlib>
#include <fstream>
#include <utility>

#include <gtest/gtest.h>

#include "testkit/temp_dir.h"

namespace quillbarrow::testkit {
namespace {

// Appends in pre-order, so each parent's line comes directly before its children's lines. A block
// named api at path src/api with no loc gives "api src/api 0".
void add_outline(const std::vector<core::BuildingBlock>& blocks, std::vector<std::string>& lines) {
  for (const core::BuildingBlock& block : blocks) {
    lines.push_back(block.name + " " + block.path + " " + std::to_string(block.loc.value_or(0)));
    add_outline(block.children, lines);
  }
}

}  // namespace

std::vector<std::string> reference_texts(const std::vector<core::DependencyReference>& references) {
  std::vector<std::string> texts;
  for (const core::DependencyReference& r : references) {
    // A reference to package pkg with no module path and item * becomes "pkg - *".
    texts.push_back(r.package + " " + r.module_path.value_or("-") + " " + r.item);
  }
  return texts;
}

std::vector<std::string> names_and_paths(const std::vector<core::BuildingBlock>& blocks) {
  std::vector<std::string> texts;
  for (const core::BuildingBlock& block : blocks) texts.push_back(block.name + "@" + block.path);
  return texts;
}

std::vector<std::string> outline(const std::vector<core::BuildingBlock>& blocks) {
  std::vector<std::string> lines;
  add_outline(blocks, lines);
  return lines;
}

const core::BuildingBlock* find_block(const std::vector<core::BuildingBlock>& blocks, std::string_view path,
                                      core::BuildingBlockKind kind) {
  for (const core::BuildingBlock& block : blocks) {
    if (block.path == path && block.kind == kind) return &block;
    // The children are searched before later siblings, so a match nested deep in an earlier block
    // wins over a shallower one further on.
    if (const core::BuildingBlock* hit = find_block(block.children, path, kind)) return hit;
  }
  return nullptr;
}

void expect_golden(const std::string& document, std::string_view relative) {
  const std::filesystem::path file = source_path(relative);
  // The file is rewritten before the comparison, so in update mode the check below passes against
  // the new content.
  if (std::getenv("QB_UPDATE_GOLDEN") != nullptr) std::ofstream(file, std::ios::binary) << document << "\n";
  EXPECT_EQ(document + "\n", read_file(file)) << relative;
}

std::vector<core::BuildingBlock> expect_stable_golden_scan(
    const std::function<support::Result<std::vector<core::BuildingBlock>>()>& scan, std::string_view relative) {
  support::Result<std::vector<core::BuildingBlock>> first = scan();
  if (!first.ok()) {
    ADD_FAILURE() << first.error().message;
    return {};
  }
  // The first scan's document is the one used both for the stability check and for the golden
  // comparison.
  const std::string document = core::Workspace{*first}.to_json_pretty();
  support::Result<std::vector<core::BuildingBlock>> second = scan();
  // A failed second scan counts as a difference, so it reports the same message as a changed
  // document.
  EXPECT_TRUE(second.ok() && core::Workspace{*second}.to_json_pretty() == document) << "a second scan differs";
  expect_golden(document, relative);
  return std::move(first).value();
}

}  // namespace quillbarrow::testkit
