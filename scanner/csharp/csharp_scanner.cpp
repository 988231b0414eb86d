#include "scanner/csharp/csharp_scanner.h"

#include <utility>

#include "scanner/csharp/module_scanner.h"
#include "scanner/csharp/package_finder.h"
#include "scanner/driver.h"

namespace quillbarrow::scanner::csharp {

ScanResult scan_csharp_workspace(const std::filesystem::path& root, const ScanConfig& config) {
  static const LanguageScan<> csharp{
      .discover = discover_blocks(&package_finder::read_csharp_workspace),
      .workspace_dependencies_only = true,
      .scan_modules = scan_blocks(&module_scanner::scan_workspace_modules),
  };
  return run_language_scan(csharp, root, config);
}

}  // namespace quillbarrow::scanner::csharp
