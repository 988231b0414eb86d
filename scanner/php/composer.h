#pragma once
// What the PHP scanner reads from composer.json, taken from the manifest
// read as one generic JSON value.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/result.h"

namespace quillbarrow::scanner::php::composer {

// One autoload section (`autoload` or `autoload-dev`).
struct Autoload {
  // The members of psr-4 whose value is a string or a list holding strings,
  // in byte order of their keys, each with its directories in the manifest's
  // order (the strings of a list; other elements are passed over).
  std::vector<std::pair<std::string, std::vector<std::string>>> psr4;
  // The strings of classmap: directories and files whose classes are loaded
  // by the names they declare.
  std::vector<std::string> classmap;
  // The strings of files: the files loaded on every request, where the
  // package's functions and constants are declared.
  std::vector<std::string> files;
};

struct Manifest {
  // The top-level `name` when it is a string.
  std::optional<std::string> name;
  // Whether autoload.psr-4 is an object with at least one member, or
  // autoload.classmap lists a path.
  bool has_autoload = false;
  Autoload autoload;
  // The test code's mappings.
  Autoload autoload_dev;
};

// The manifest of the workspace at `root`. Reading or JSON errors are
// returned unchanged; any JSON value is accepted. A manifest that a link
// leads outside the root is not read: "{manifest} is outside the workspace
// root".
support::Result<Manifest> read_manifest(const std::filesystem::path& manifest, const std::filesystem::path& root);

// Namespace prefix (trailing "\" trimmed) to the mapped directories (the
// root joined with each of the manifest's values), in the manifest's order.
// Kept in byte order of the prefixes so that the modules built from it come
// out the same on every run.
using Psr4Map = std::map<std::string, std::vector<std::filesystem::path>>;

// The members of a section's psr-4 that map to directories, visited in key
// order (a later key trimming to the same prefix wins).
Psr4Map psr4_map(const Autoload& autoload, const std::filesystem::path& root);

}  // namespace quillbarrow::scanner::php::composer
