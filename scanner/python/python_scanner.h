#pragma once
// The Python scanner: packages from the workspace root's manifests or
// package directories, then each package's module tree with the imports of
// every source file.

#include <filesystem>

#include "core/workspace.h"
#include "scanner/contract.h"

namespace quillbarrow::scanner::python {

// Discovery, the package filter, the module scan; block paths end up
// relative to `root`.
ScanResult scan_python_workspace(const std::filesystem::path& root, const ScanConfig& config);

class PythonScanner final : public Scanner {
 public:
  ScanResult scan_workspace(const std::filesystem::path& root, const ScanConfig& config) const override {
    return scan_python_workspace(root, config);
  }
};

// Paths below `root` in the block, its references' locations and everything
// below it become the rest after the root ("" for the root itself, every "\"
// turned into "/"); other paths stay as they are.
void relativize_block_paths(core::BuildingBlock& block, const std::filesystem::path& root);

}  // namespace quillbarrow::scanner::python
