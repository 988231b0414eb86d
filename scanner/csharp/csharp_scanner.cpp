/*
 * Runs the C# scan through the shared driver by handing it a description of the language: how
 * projects are found under the root, that dependencies are kept to workspace projects, and how the
 * found projects become module blocks.
 */
#include "scanner/csharp/csharp_scanner.h"

#include <utility>

#include "scanner/csharp/module_scanner.h"
#include "scanner/csharp/package_finder.h"
#include "scanner/driver.h"

namespace quillbarrow::scanner::csharp {

ScanResult scan_csharp_workspace(const std::filesystem::path& root, const ScanConfig& config) {
  // Built once, on the first call, and shared by every later call; its lambdas capture nothing, so
  // no state of one scan lingers in it.
  static const LanguageScan<msbuild::ProjectEvaluation> csharp{
      .discover = [](const std::filesystem::path& root, const ScanConfig& config) {
        return package_finder::find_csharp_projects(root, config);
      },
      .workspace_dependencies_only = true,
      .scan_modules = [](std::vector<Found<msbuild::ProjectEvaluation>> projects, const std::filesystem::path& root,
                         const ScanConfig& config) -> ScanResult {
        // The project list is moved, not copied, into the module scan, whose result is returned as
        // the scan's own.
        return module_scanner::scan_workspace_modules(std::move(projects), root, config);
      },
  };
  return run_language_scan(csharp, root, config);
}

}  // namespace quillbarrow::scanner::csharp
