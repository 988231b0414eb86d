#pragma once
// Checks of scanner results in tests: short texts of model pieces to compare
// with expectations, and documents compared with checked-in golden files.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "support/result.h"

namespace quillbarrow::testkit {

// "package module_path item" of each reference ("-" for no module path).
std::vector<std::string> reference_texts(const std::vector<core::DependencyReference>& references);

// "name@path" of each block (children not visited).
std::vector<std::string> names_and_paths(const std::vector<core::BuildingBlock>& blocks);

// "name path loc" of each block and everything below it, depth first (loc 0
// when absent).
std::vector<std::string> outline(const std::vector<core::BuildingBlock>& blocks);

// The first block with this path and kind, depth first; null when none.
const core::BuildingBlock* find_block(const std::vector<core::BuildingBlock>& blocks, std::string_view path,
                                      core::BuildingBlockKind kind);

// Expects `document` and a final line break to be the file at `relative`
// (below the source tree). With QB_UPDATE_GOLDEN=1 set the file is rewritten
// first, for a deliberate change.
void expect_golden(const std::string& document, std::string_view relative);

// Scans twice with `scan` and expects it to succeed with the same scan
// document both times, the document of the golden file at `relative` (see
// expect_golden). The blocks of the first scan; none when it failed.
std::vector<core::BuildingBlock> expect_stable_golden_scan(
    const std::function<support::Result<std::vector<core::BuildingBlock>>()>& scan, std::string_view relative);

}  // namespace quillbarrow::testkit
