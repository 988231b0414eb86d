#pragma once
// The JavaScript/TypeScript scanner (Svelte and Vue components included):
// packages from the workspace manifests, then each package's module tree with
// the imports of every source file.

#include <filesystem>

#include "scanner/contract.h"

namespace quillbarrow::scanner::javascript {

// Discovery, then packages in excluded directories or matching an ignore
// entry are dropped, then the package filter, then the module scan. Block
// paths and import locations are relative to `root`.
ScanResult scan_javascript_workspace(const std::filesystem::path& root, const ScanConfig& config);

class JavaScriptScanner final : public Scanner {
 public:
  ScanResult scan_workspace(const std::filesystem::path& root, const ScanConfig& config) const override {
    return scan_javascript_workspace(root, config);
  }
};

}  // namespace quillbarrow::scanner::javascript
