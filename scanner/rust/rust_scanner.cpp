#include "scanner/rust/rust_scanner.h"

#include <utility>

#include "scanner/driver.h"
#include "scanner/rust/module_scanner.h"
#include "scanner/rust/package_finder.h"

namespace quillbarrow::scanner::rust {

ScanResult scan_rust_workspace(const std::filesystem::path& root, const ScanConfig& config) {
  static const LanguageScan<> rust{
      .discover = [](const std::filesystem::path& root, const ScanConfig& config) {
        return found_blocks(package_finder::read_cargo_workspace(root, config));
      },
      .scan_modules = [](std::vector<Found<std::monostate>> crates, const std::filesystem::path& root,
                         const ScanConfig& config) {
        return module_scanner::scan_workspace_modules(blocks_of(std::move(crates)), root, config);
      },
      .relative_to_root = true,
  };
  return run_language_scan(rust, root, config);
}

}  // namespace quillbarrow::scanner::rust
