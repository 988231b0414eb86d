// Interim demo until the command line lands: parses every TypeScript file of a
// workspace and prints how many parsed cleanly.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "scanner/syntax.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace quillbarrow::scanner::syntax;
  const fs::path root = argc > 1 ? argv[1] : ".";
  int files = 0, clean = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".ts") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string source = buffer.str();
    const Tree tree = parse(Grammar::TypeScript, source);
    ++files;
    if (!ts_node_has_error(tree.root())) ++clean;
  }
  std::printf("%d TypeScript files parsed, %d without syntax errors\n", files, clean);
  return 0;
}
