#pragma once
// Documents compared with checked-in golden files.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "support/result.h"

namespace quillbarrow::testkit {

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
