#pragma once
// The Kotlin scanner: Gradle and Maven modules, each with the package tree of
// its Kotlin sources (test sources below "test" and "androidTest") and their
// imports resolved to workspace modules.

#include <filesystem>

#include "scanner/contract.h"

namespace quillbarrow::scanner::kotlin {

// Discovery, then the package filter, then the module scan. Manifest
// dependencies stay whatever ScanConfig::include_external says.
ScanResult scan_kotlin_workspace(const std::filesystem::path& root, const ScanConfig& config);

class KotlinScanner final : public Scanner {
 public:
  ScanResult scan_workspace(const std::filesystem::path& root, const ScanConfig& config) const override {
    return scan_kotlin_workspace(root, config);
  }
};

}  // namespace quillbarrow::scanner::kotlin
