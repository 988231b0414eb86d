#include "scanner/python/python_scanner.h"

#include <utility>

#include "scanner/driver.h"
#include "scanner/python/module_scanner.h"
#include "scanner/python/package_finder.h"

namespace quillbarrow::scanner::python {

ScanResult scan_python_workspace(const std::filesystem::path& root, const ScanConfig& config) {
  static const LanguageScan<package_finder::PythonPackage> python{
      .discover = [](const std::filesystem::path& root, const ScanConfig& config) {
        return package_finder::find_python_workspace(root, config);
      },
      .scan_modules = [](std::vector<Found<package_finder::PythonPackage>> packages,
                         const std::filesystem::path& root, const ScanConfig& config) {
        return module_scanner::scan_workspace_modules(std::move(packages), root, config);
      },
      .relative_to_root = true,
  };
  return run_language_scan(python, root, config);
}

}  // namespace quillbarrow::scanner::python
