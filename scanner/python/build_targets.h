#pragma once
// What a Python project's build puts into its wheel: the top-level packages
// (directories) and single-file modules, each with the name it is imported
// by, found the way the project's build backend finds them: its settings in
// pyproject.toml (for setuptools also setup.py's literal arguments and
// setup.cfg's options, run through setuptools' own package finders), else
// the backend's own default. The import name, not the project's name, is what an absolute
// import of the project's code starts with (SQLAlchemy ships sqlalchemy).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "support/tree_listing.h"

namespace quillbarrow::scanner::python::build_targets {

// One top-level package or module of a wheel: where it lies below the
// project's directory ("/"-separated; a module ends in ".py"), and the
// name it is imported by.
struct ShippedModule {
  std::string path;
  std::string import_name;
  // Where the build lists a package's subpackages one by one (setuptools):
  // the folders below `path` that are packages of the wheel ("/"-separated,
  // "" for `path` itself), in byte order; the files of any other folder are
  // not shipped. None: the whole tree below `path` is.
  std::optional<std::vector<std::string>> packages{};

  friend bool operator==(const ShippedModule&, const ShippedModule&) = default;
};

// The top-level packages and modules the build of the project in `dir`
// ships, in byte order of their paths, each once. None when the project
// names no build backend the scan knows and has no build settings it can
// read, or when the backend would find nothing (or, for setuptools' flat
// layout, more than one package, which it refuses): then nothing is known
// of what it ships. `setup_py` and `setup_cfg` are the texts of the
// directory's setup.py and setup.cfg, when it has them. Without a
// [build-system] table, a pyproject.toml project that has a [project]
// table, a setup.py or a setup.cfg is built by setuptools (its legacy
// backend), as pip builds it; so is a setup.py without pyproject.toml.
std::optional<std::vector<ShippedModule>> shipped_modules(const toml::table* pyproject,
                                                          std::optional<std::string_view> setup_py,
                                                          std::optional<std::string_view> setup_cfg,
                                                          const std::filesystem::path& dir,
                                                          std::string_view project_name,
                                                          const support::TreeListing& listing);

// A project name as build backends spell it in file names: runs of "-",
// "_" and "." as one "_" (Scrapy stays Scrapy; lowercase it for the
// normalised form).
std::string file_name_component(std::string_view project_name);

// Whether `name` matches the shell-style `pattern` as Python's
// fnmatch.fnmatchcase matches it, which setuptools matches package names
// with: "*" any run of characters, dots included, "?" one character,
// "[...]" one of a set ("[!...]" none of it), all else itself.
bool fnmatch_case(std::string_view name, std::string_view pattern);

// The package name a setup.py's setup() call gives as a literal string
// (setup(name="proj-c")).
std::optional<std::string> setup_call_name(std::string_view setup_py);

}  // namespace quillbarrow::scanner::python::build_targets
