// Times the Rust scan of a generated Cargo workspace against a bare parallel
// tree-sitter parse of the same files, and the scan's scaling with threads.
// The workspace: 20 crates of 301 files each: lib.rs declaring 10 area
// modules and re-exporting items (also through a public prelude module);
// each area a mod.rs declaring 26 module files and an inner directory module
// with 2 more; every module file 60 to 130 lines with crate, self and
// super uses, uses of other crates (directly and through their
// re-exports), external uses, path expressions in function bodies and an
// inline test module.
//
// The scan does everything a user's scan does: manifests, the crate-name
// walk, the re-export maps, listings, parsing, the walk over every tree,
// resolution, line counts, the fix-up passes and the model.
//
// Usage: rust_scan_bench [repetitions] [directory to generate into]

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "bench/scan_bench.h"
#include "scanner/rust/rust_scanner.h"

namespace {

namespace stdfs = std::filesystem;
using quillbarrow::bench::write_file;

constexpr int kCrates = 20;
constexpr int kAreas = 10;
constexpr int kModulesPerArea = 26;
constexpr int kInnerModules = 2;

std::string crate_name(int c) { return fmt::format("crate-{:02}", c); }
std::string crate_ident(int c) { return fmt::format("crate_{:02}", c); }

// The body every module file shares: items, functions with path
// expressions, an impl block and an inline test module.
std::string module_body(std::mt19937& rng, int area, int module) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string s;
  s += fmt::format("/// Item {} of area {}.\n#[derive(Debug, Clone, Default)]\npub struct Item{} {{\n", module, area,
                   module);
  s += "    pub id: u64,\n    pub name: String,\n    pub tags: Vec<String>,\n}\n\n";
  const int functions = 2 + pick(5);
  for (int f = 0; f < functions; ++f) {
    s += fmt::format("/// Computes part {} of the result.\n", f);
    s += fmt::format("pub fn compute_{}(input: u64, items: &[Item{}]) -> u64 {{\n", f, module);
    s += "    let mut total = input;\n";
    s += "    for item in items {\n";
    s += "        if item.tags.iter().any(|t| t == \"x\") && item.id > total {\n";
    s += fmt::format("            total += crate::a{}::m{}::helper(item.id);\n", pick(kAreas), pick(kModulesPerArea));
    s += "        } else {\n";
    s += "            total -= item.name.len() as u64;\n";
    s += "        }\n";
    s += "    }\n";
    if (pick(2) == 0) s += fmt::format("    total += super::m{}::LIMIT;\n", pick(kModulesPerArea));
    s += "    println!(\"{}\", total);\n";
    s += "    total\n";
    s += "}\n\n";
  }
  s += fmt::format("impl Item{} {{\n", module);
  s += "    pub fn new(id: u64) -> Self {\n";
  s += "        Self { id, name: String::new(), tags: Vec::new() }\n";
  s += "    }\n";
  s += "}\n\n";
  s += "pub const LIMIT: u64 = 10;\n\n";
  s += "pub fn helper(x: u64) -> u64 {\n    x + LIMIT\n}\n\n";
  s += "#[cfg(test)]\nmod tests {\n    use super::*;\n\n    #[test]\n    fn works() {\n";
  s += "        assert_eq!(helper(1), 11);\n    }\n}\n";
  return s;
}

std::string module_file(std::mt19937& rng, int c, int area, int module) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string s;
  s += fmt::format("//! Generated module {} of area {}.\n", module, area);
  s += fmt::format("use crate::a{}::m{}::Item{};\n", pick(kAreas), pick(kModulesPerArea), pick(kModulesPerArea));
  s += fmt::format("use super::m{}::{{helper, LIMIT}};\n", pick(kModulesPerArea));
  if (pick(2) == 0) s += fmt::format("use self::nested::Thing{};\n", module);
  const int other = (c + 1 + pick(kCrates - 1)) % kCrates;
  s += fmt::format("use {}::a{}::m{}::Item{};\n", crate_ident(other), pick(kAreas), pick(kModulesPerArea),
                   pick(kModulesPerArea));
  s += fmt::format("use {}::Item0;\n", crate_ident(other));             // through a re-export
  s += fmt::format("use {}::prelude::Item{};\n", crate_ident(other), pick(kModulesPerArea));
  s += "use std::collections::HashMap;\nuse serde::{Deserialize, Serialize};\n";
  if (pick(3) == 0) s += "use crate::{a0::m0::Item0 as First, a1::m1::Item1};\n";
  s += "\n";
  s += fmt::format("pub mod nested {{\n    pub struct Thing{};\n    use super::super::m0::Item0;\n}}\n\n", module);
  s += module_body(rng, area, module);
  return s;
}

void generate(const stdfs::path& root, std::vector<stdfs::path>& files) {
  std::mt19937 rng(20240601);
  std::string members = "[workspace]\nmembers = [\"crates/*\"]\n";
  write_file(root / "Cargo.toml", members);
  for (int c = 0; c < kCrates; ++c) {
    const stdfs::path dir = root / "crates" / crate_name(c);
    const std::string next = crate_name((c + 1) % kCrates);
    write_file(dir / "Cargo.toml",
               fmt::format("[package]\nname = \"{}\"\nversion = \"0.1.0\"\n\n[dependencies]\n{} = {{ path = \"../{}\" }}\n"
                           "serde = \"1\"\n",
                           crate_name(c), next, next));
    std::string lib = "//! Generated crate.\n";
    for (int a = 0; a < kAreas; ++a) lib += fmt::format("pub mod a{};\n", a);
    lib += "\npub use a0::m0::Item0;\npub use a1::m1::{Item1, helper};\n";
    lib += "pub mod prelude {\n    pub use crate::a2::m2::*;\n}\n";
    const stdfs::path lib_file = dir / "src/lib.rs";
    write_file(lib_file, lib);
    files.push_back(lib_file);
    for (int a = 0; a < kAreas; ++a) {
      const stdfs::path area = dir / "src" / fmt::format("a{}", a);
      std::string mod = "pub mod inner;\n";
      for (int m = 0; m < kModulesPerArea; ++m) mod += fmt::format("pub mod m{};\n", m);
      mod += "\npub use self::m0::Item0;\npub use inner::x0::Item0 as InnerItem;\n";
      write_file(area / "mod.rs", mod);
      files.push_back(area / "mod.rs");
      for (int m = 0; m < kModulesPerArea; ++m) {
        const stdfs::path file = area / fmt::format("m{}.rs", m);
        write_file(file, module_file(rng, c, a, m));
        files.push_back(file);
      }
      std::string inner;
      for (int x = 0; x < kInnerModules; ++x) inner += fmt::format("pub mod x{};\n", x);
      write_file(area / "inner/mod.rs", inner);
      files.push_back(area / "inner/mod.rs");
      for (int x = 0; x < kInnerModules; ++x) {
        const stdfs::path file = area / fmt::format("inner/x{}.rs", x);
        write_file(file, "use super::super::m1::Item1;\n" + module_body(rng, a, x));
        files.push_back(file);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillbarrow;
  const bench::BenchArguments arguments(argc, argv, "qb-rust-bench");
  std::vector<stdfs::path> files;
  generate(arguments.root, files);
  fmt::print("Rust: {} crates; goal: scan / bare at most 1.3\n", kCrates);
  bench::compare_scan_with_bare_parse(arguments.root, files, scanner::syntax::Grammar::Rust, arguments.repetitions,
                                      [](const stdfs::path& at) {
                                        return scanner::rust::scan_rust_workspace(at, scanner::ScanConfig{});
                                      },
                                      core::BuildingBlockKind::Module);
  return 0;
}
