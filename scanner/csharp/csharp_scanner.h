#pragma once
// The C# scanner: the projects of the workspace's solution or project files,
// then each project's namespace tree with the `using` directives of every
// source file resolved to projects.

#include <filesystem>

#include "scanner/contract.h"

namespace quillbarrow::scanner::csharp {

// Discovery, the package filter, the project references kept to projects of
// the scan (unless external dependencies are wanted), the module scan. Block
// paths are relative to `root`.
ScanResult scan_csharp_workspace(const std::filesystem::path& root, const ScanConfig& config);

class CSharpScanner final : public Scanner {
 public:
  ScanResult scan_workspace(const std::filesystem::path& root, const ScanConfig& config) const override {
    return scan_csharp_workspace(root, config);
  }
};

}  // namespace quillbarrow::scanner::csharp
