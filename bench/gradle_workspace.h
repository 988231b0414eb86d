#pragma once
// The Gradle build the Java and Kotlin scan benchmarks generate: 40 modules
// of 250 source files (10 packages of 25), each module depending on the one
// before it in its build script. Each file is 40 to 120 lines and imports
// declarations of its own module and of the module before it (wildcard
// imports among them, and static ones in Java), the platform and an outside
// library. Header-only, since every benchmark is a program of its own.

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "bench/scan_bench.h"

namespace quillbarrow::bench {

inline constexpr int kGradleModules = 40;

// How one language spells the build and its sources.
struct GradleDialect {
  std::string_view settings_file;
  std::string_view settings_head;
  std::string_view include_line;  // {0:02} is the module number
  std::string_view build_file;
  std::string_view build_script;  // {0:02} is the number of the module before
  std::string_view source_root;
  std::string_view extension;
  std::string_view end;  // what ends a statement
  std::string_view platform_imports;
  std::string_view outside_import;
  std::string_view static_import;  // {0:02} is the module before; empty when the language has none
  std::string_view type_head;      // {0} is the type's name
  std::string_view fields;
  std::string_view function_head;  // {0} is the function's number
  std::string_view local;          // the declaration of the running total
  std::string_view loop;
};

inline constexpr GradleDialect kJavaBuild = {
    "settings.gradle",
    "rootProject.name = 'bench'\n",
    "include ':m{0:02}'\n",
    "build.gradle",
    "dependencies {{\n    implementation project(':m{0:02}')\n    implementation 'org.slf4j:slf4j-api:2.0.9'\n}}\n",
    "src/main/java",
    ".java",
    ";",
    "import java.util.List;\nimport java.util.Map;\n",
    "import org.slf4j.Logger;\n",
    "import static com.bench.m{0:02}.util.E0.format;\n",
    "public class {0} {{\n",
    "    private final Map<String, Integer> cache = new java.util.HashMap<>();\n    private Logger logger;\n\n",
    "    public int compute{0}(List<Integer> items, int start) {{\n",
    "        int total = start;\n",
    "        for (int item : items) {\n",
};

inline constexpr GradleDialect kKotlinBuild = {
    "settings.gradle.kts",
    "rootProject.name = \"bench\"\n",
    "include(\":m{0:02}\")\n",
    "build.gradle.kts",
    "dependencies {{\n    implementation(project(\":m{0:02}\"))\n"
    "    implementation(\"org.jetbrains.kotlinx:kotlinx-coroutines-core:1.8.0\")\n}}\n",
    "src/main/kotlin",
    ".kt",
    "",
    "import kotlin.collections.List\nimport java.util.concurrent.ConcurrentHashMap\n",
    "import kotlinx.coroutines.flow.Flow\n",
    "",
    "class {0}(private val base: Int) {{\n",
    "    private val cache = ConcurrentHashMap<String, Int>()\n\n",
    "    fun compute{0}(items: List<Int>, start: Int): Int {{\n",
    "        var total = start\n",
    "        for (item in items) {\n",
};

namespace detail {

inline constexpr int kPackages = 10;
inline constexpr int kFilesPerPackage = 25;
inline constexpr const char* kPackageNames[kPackages] = {"api", "model", "service", "store", "util",
                                                         "web", "event", "config",  "auth",  "report"};

inline std::string type_name(int package, int file) { return fmt::format("{}{}", char('A' + package), file); }

inline std::string source_file(const GradleDialect& d, std::mt19937& rng, int module, int package, int file) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto import = [&](int in_module, int p, std::string_view name) {
    return fmt::format("import com.bench.m{:02}.{}.{}{}\n", in_module, kPackageNames[p], name, d.end);
  };
  const int before = (module + kGradleModules - 1) % kGradleModules;
  std::string s = fmt::format("package com.bench.m{:02}.{}{}\n\n", module, kPackageNames[package], d.end);
  s += d.platform_imports;
  for (int i = 0; i < 3; ++i) {
    const int p = pick(kPackages);
    s += import(module, p, type_name(p, pick(kFilesPerPackage)));
  }
  const int p = pick(kPackages);
  s += import(before, p, type_name(p, pick(kFilesPerPackage)));
  if (pick(3) == 0) s += import(before, pick(kPackages), "*");
  if (!d.static_import.empty() && pick(4) == 0) s += fmt::format(fmt::runtime(d.static_import), before);
  s += d.outside_import;
  s += fmt::format("\n/**\n * Generated file {} of module {}.\n */\n", file, module);
  s += fmt::format(fmt::runtime(d.type_head), type_name(package, file));
  s += d.fields;
  const int functions = 2 + pick(5);
  for (int f = 0; f < functions; ++f) {
    s += fmt::format("    // Computes part {} of the result.\n", f);
    s += fmt::format(fmt::runtime(d.function_head), f);
    s += d.local;
    s += d.loop;
    s += "            if (item > total && cache.containsKey(\"x\")) {\n";
    s += fmt::format("                total += item * 2{}\n", d.end);
    s += "            } else {\n";
    s += fmt::format("                total -= item{}\n", d.end);
    s += "            }\n";
    s += "        }\n";
    s += fmt::format("        return total{}\n", d.end);
    s += "    }\n\n";
  }
  s += "}\n";
  return s;
}

}  // namespace detail

// Writes the build below `root` and lists its source files.
inline void generate_gradle_workspace(const GradleDialect& d, const std::filesystem::path& root,
                                      std::vector<std::filesystem::path>& files) {
  using namespace detail;
  std::mt19937 rng(20240601);
  std::string settings(d.settings_head);
  for (int m = 0; m < kGradleModules; ++m) settings += fmt::format(fmt::runtime(d.include_line), m);
  write_file(root / d.settings_file, settings);
  for (int m = 0; m < kGradleModules; ++m) {
    const std::filesystem::path dir = root / fmt::format("m{:02}", m);
    write_file(dir / d.build_file,
               fmt::format(fmt::runtime(d.build_script), (m + kGradleModules - 1) % kGradleModules));
    for (int p = 0; p < kPackages; ++p) {
      const std::filesystem::path package =
          dir / d.source_root / fmt::format("com/bench/m{:02}/{}", m, kPackageNames[p]);
      for (int f = 0; f < kFilesPerPackage; ++f) {
        const std::filesystem::path file = package / (type_name(p, f) + std::string(d.extension));
        write_file(file, source_file(d, rng, m, p, f));
        files.push_back(file);
      }
    }
  }
}

}  // namespace quillbarrow::bench
