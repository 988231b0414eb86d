/*
 * Runs the Rust scan through the shared language-scan driver: Cargo workspace discovery feeds the
 * module scan, and the driver then makes the paths relative to the root.
 */
#include "scanner/rust/rust_scanner.h"

#include <utility>

#include "scanner/driver.h"
#include "scanner/rust/module_scanner.h"
#include "scanner/rust/package_finder.h"

namespace quillbarrow::scanner::rust {

ScanResult scan_rust_workspace(const std::filesystem::path& root, const ScanConfig& config) {
  // Built once, on the first call, and reused by every later scan.
  static const LanguageScan<> rust{
      .discover = discover_blocks(&package_finder::read_cargo_workspace),
      .scan_modules = scan_blocks(&module_scanner::scan_workspace_modules),
      .relative_to_root = true,
  };
  return run_language_scan(rust, root, config);
}

}  // namespace quillbarrow::scanner::rust
