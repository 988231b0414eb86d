/*
 * Generates a reproducible Python monorepo on disk for the scan benchmarks. `generate` seeds one
 * `std::mt19937` with a fixed value and writes `manage.py` at the root. For each package it then
 * writes a `pyproject.toml` and a src tree whose module bodies come from `source_file`. Every
 * random choice in every file is drawn from that one generator in write order, so reordering calls
 * or adding a `pick` changes every later file. Only the files under each `src` directory are
 * returned in `files`; `manage.py` and the manifests are not.
 */
#pragma once
// The generated Python monorepo of the Python scan and cycle stage
// benchmarks: sibling packages, each with a pyproject.toml and a src layout
// of 251 source files (10 areas of 23 modules, an __init__.py and a stub,
// and the package's own __init__.py), each file 40 to 120 lines with plain,
// aliased, from, relative (one to three dots), wildcard, future,
// cross-package, standard-library, root-module and outside imports, imports
// nested in functions and try blocks, and importlib calls. The same seed
// and package count give the same files.

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "bench/scan_bench.h"

namespace quillbarrow::bench::python_workspace {

// Together with the two `__init__.py` files and the stub, 23 modules per area give 1 + 10 × (2 +
// 23) = 251 listed files per package.
constexpr int kAreas = 10;
constexpr int kModulesPerArea = 23;
constexpr const char* kAreaNames[kAreas] = {"models", "services", "views", "utils",   "handlers",
                                            "schemas", "storage", "tasks", "clients", "config"};
// `pick(8)` indexes this table, so its length and that call must change together.
constexpr const char* kStdlib[] = {"os", "sys", "json", "logging", "typing", "dataclasses", "collections", "re"};
// Indexed by `pick(6)`; keep the table length and the call in step.
constexpr const char* kOutside[] = {"requests", "numpy", "pydantic", "sqlalchemy", "attr", "yaml"};

// Zero-padded to two digits, e.g. 7 gives `pkg_07`; 100 gives `pkg_100` with no truncation.
inline std::string package_name(int p) { return fmt::format("pkg_{:02}", p); }

inline std::string source_file(std::mt19937& rng, int packages, int p, int area, int module) {
  // Returns `rng() % n`, in [0, n); `n` must be positive, so `pick(packages - 1)` below needs at
  // least two packages.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::string own = package_name(p);
  std::string s;
  s += fmt::format("\"\"\"Module {} of {}.\n\nGenerated for the scan benchmark.\n\"\"\"\n", module, kAreaNames[area]);
  if (pick(3) == 0) s += "from __future__ import annotations\n\n";
  // The second line always imports `os.path`; only the first module name is drawn.
  s += fmt::format("import {}\nimport {}.path\n", kStdlib[pick(8)], "os");
  s += fmt::format("import {} as ext\n", kOutside[pick(6)]);
  s += fmt::format("from typing import Any, Optional\n");
  s += fmt::format("from . import mod_{}\n", pick(kModulesPerArea));
  s += fmt::format("from .mod_{} import Model{}, helper\n", pick(kModulesPerArea), pick(kModulesPerArea));
  s += fmt::format("from ..{}.mod_{} import Service\n", kAreaNames[pick(kAreas)], pick(kModulesPerArea));
  // Wraps around the package count, e.g. `p` = 38 of 40 names `pkg_01`.
  if (pick(4) == 0) s += fmt::format("from ... import {}\n", package_name((p + 3) % packages));
  if (pick(3) == 0) s += fmt::format("from ..{} import *\n", kAreaNames[pick(kAreas)]);
  s += fmt::format("import {}.{}.mod_{}\n", own, kAreaNames[pick(kAreas)], pick(kModulesPerArea));
  s += fmt::format("from {} import {}\n", own, kAreaNames[pick(kAreas)]);
  // The offset runs from 1 to `packages - 1`, so `other` never equals `p`, e.g. `p` = 39 of 40
  // with `pick` 0 gives package 0.
  const int other = (p + 1 + pick(packages - 1)) % packages;
  s += fmt::format("from {}.{}.mod_{} import Client\n", package_name(other), kAreaNames[pick(kAreas)],
                   pick(kModulesPerArea));
  // Names the root-level `manage.py` that `generate` writes.
  if (pick(5) == 0) s += "import manage\n";
  if (pick(8) == 0) s += "from importlib import import_module\n";
  s += "\n";
  s += "try:\n    import ujson as fast_json\nexcept ImportError:  # pragma: no cover\n    fast_json = None\n\n";
  s += fmt::format("\nclass Model{}:\n    \"\"\"A record.\"\"\"\n\n", module);
  s += "    def __init__(self, name: str, size: int = 0) -> None:\n";
  s += "        self.name = name\n        self.size = size\n        self.tags: list[str] = []\n\n";
  // Two to six methods of eight lines each; with the optional blocks this spreads file lengths.
  const int functions = 2 + pick(5);
  for (int f = 0; f < functions; ++f) {
    s += fmt::format("    def compute_{}(self, items: list[Any], limit: Optional[int] = None) -> int:\n", f);
    s += "        # Sum what fits below the limit.\n";
    s += "        total = 0\n";
    s += "        for item in items:\n";
    s += "            if limit is not None and total > limit:\n";
    s += "                break\n";
    s += "            total += len(str(item)) * 2 if item else -1\n";
    s += fmt::format("        return total + {}\n\n", f);
  }
  s += "\ndef helper(value: Any) -> dict[str, Any]:\n";
  s += "    import json as inner_json\n";
  s += "    data = {\"value\": value, \"items\": [x for x in range(10) if x % 2]}\n";
  s += "    return inner_json.loads(inner_json.dumps(data))\n\n";
  if (pick(6) == 0) {
    s += "\ndef load_plugin(name: str):\n";
    s += fmt::format("    module = importlib.import_module(\"{}.plugins.{}\")\n", own, kAreaNames[pick(kAreas)]);
    s += "    return getattr(module, name)\n";
  }
  return s;
}

// Writes the workspace of `packages` packages below `root` and lists its
// source files in `files`.
inline void generate(const std::filesystem::path& root, int packages, std::vector<std::filesystem::path>& files) {
  // The fixed seed makes the same package count yield the same files; changing the count changes
  // `other` and every later draw.
  std::mt19937 rng(20240601);
  write_file(root / "manage.py", "import sys\n\nif __name__ == \"__main__\":\n    sys.exit(0)\n");
  for (int p = 0; p < packages; ++p) {
    const std::string name = package_name(p);
    const std::filesystem::path dir = root / name;
    // Each manifest depends on the next package, the last wrapping to `pkg_00`.
    write_file(dir / "pyproject.toml",
          fmt::format("[project]\nname = \"{}\"\nversion = \"1.0\"\ndependencies = [\"requests>=2\", \"numpy\", "
                      "\"{}\"]\n\n[project.optional-dependencies]\ntest = [\"pytest\"]\n",
                      name, package_name((p + 1) % packages)));
    const std::filesystem::path package = dir / "src" / name;
    // Only files written through `add` are listed; the manifest goes through `write_file`
    // directly.
    auto add = [&](const std::filesystem::path& file, const std::string& text) {
      write_file(file, text);
      files.push_back(file);
    };
    add(package / "__init__.py", "\"\"\"Package.\"\"\"\n");
    for (int a = 0; a < kAreas; ++a) {
      const std::filesystem::path area = package / kAreaNames[a];
      // Each area re-exports `Model0`, and `mod_0.pyi` is a stub beside the generated `mod_0.py`.
      add(area / "__init__.py", "from .mod_0 import Model0\n");
      add(area / "mod_0.pyi", "class Model0:\n    name: str\n\ndef helper(value: object) -> dict: ...\n");
      for (int m = 0; m < kModulesPerArea; ++m) {
        add(area / fmt::format("mod_{}.py", m), source_file(rng, packages, p, a, m));
      }
    }
  }
}

}  // namespace quillbarrow::bench::python_workspace
