#pragma once
// The Java scanner: Maven and Gradle modules, each with the package tree of
// its Java sources and their imports resolved to workspace modules.

#include <filesystem>

#include "scanner/contract.h"

namespace quillbarrow::scanner::java {

// Discovery, then the package filter, then (unless externals are wanted)
// only manifest dependencies on modules of the scan stay, then the module
// scan.
ScanResult scan_java_workspace(const std::filesystem::path& root, const ScanConfig& config);

class JavaScanner final : public Scanner {
 public:
  ScanResult scan_workspace(const std::filesystem::path& root, const ScanConfig& config) const override {
    return scan_java_workspace(root, config);
  }
};

}  // namespace quillbarrow::scanner::java
