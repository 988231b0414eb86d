#pragma once
// The Rust scanner: crates from the Cargo workspace, each with its module
// tree as the `mod` declarations nest and the references of every module
// file, all paths relative to the workspace root.

#include <filesystem>

#include "core/workspace.h"
#include "scanner/contract.h"

namespace quillbarrow::scanner::rust {

// Discovery, the package filter, the module scan, then every path made
// relative to `root`.
ScanResult scan_rust_workspace(const std::filesystem::path& root, const ScanConfig& config);

class RustScanner final : public Scanner {
 public:
  ScanResult scan_workspace(const std::filesystem::path& root, const ScanConfig& config) const override {
    return scan_rust_workspace(root, config);
  }
};

}  // namespace quillbarrow::scanner::rust
