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

}  // namespace quillbarrow::scanner::python
