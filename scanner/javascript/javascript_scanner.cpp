#include "scanner/javascript/javascript_scanner.h"

#include <utility>

#include "scanner/driver.h"
#include "scanner/javascript/module_scanner.h"
#include "scanner/javascript/package_finder.h"

namespace quillbarrow::scanner::javascript {

ScanResult scan_javascript_workspace(const std::filesystem::path& root, const ScanConfig& config) {
  static const LanguageScan<> javascript{
      .discover = discover_blocks(&package_finder::read_javascript_workspace),
      // The package finder leaves out excluded members itself: it knows
      // which dot-named directories the member patterns name.
      .scan_modules = scan_blocks(&module_scanner::scan_workspace_modules),
  };
  return run_language_scan(javascript, root, config);
}

}  // namespace quillbarrow::scanner::javascript
