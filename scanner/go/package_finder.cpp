#include "scanner/go/package_finder.h"

#include <set>
#include <system_error>
#include <utility>

#include "scanner/contract.h"
#include "scanner/helpers.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/text.h"

namespace quillbarrow::scanner::go::package_finder {
namespace {

namespace stdfs = std::filesystem;
namespace paths = support::paths;
namespace text = support::text;
using core::BuildingBlock;
using support::Result;

bool is_one_character(std::string_view line) { return !line.empty() && text::char_count(line) == 1; }

// Walks the trimmed lines of a go.work or go.mod text by the rules both
// share: inside a block a lone ")" closes it and any other one-character
// line is an entry; other one-character lines, empty lines and "//" comment
// lines are passed over. Every other line goes to `other` with the block
// flag, which it may change.
template <typename Entry, typename Other>
void walk_directive_lines(std::string_view text, Entry entry, Other other) {
  bool block_open = false;
  for (std::string_view raw : text::lines(text)) {
    const std::string_view line = text::trim(raw);
    if (is_one_character(line)) {
      if (block_open && line == ")") {
        block_open = false;
      } else if (block_open) {
        entry(line);
      }
      continue;
    }
    if (line.empty() || line.starts_with("//")) continue;
    other(line, block_open);
  }
}

// The directories a go.work text uses, in order, as written.
std::vector<std::string> parse_use_directives(std::string_view go_work) {
  std::vector<std::string> directories;
  auto add = [&](std::string_view named) {
    const std::string_view directory = text::trim(strip_comment(named));
    if (!directory.empty()) directories.push_back(normalize_dir(directory));
  };
  walk_directive_lines(go_work, add, [&](std::string_view line, bool& block_open) {
    if (line.starts_with("use (")) {
      // The comment goes first: "use ( // services" still opens a block.
      std::string_view rest = text::trim(strip_comment(line.substr(3)));
      while (rest.starts_with('(')) rest.remove_prefix(1);
      while (rest.ends_with(')')) rest.remove_suffix(1);
      rest = text::trim(rest);
      block_open = rest.empty() || rest == "(";
      if (!block_open) add(rest);
    } else if (block_open) {
      add(line);
    } else if (line.starts_with("use ")) {
      add(text::trim(line.substr(3)));
    }
  });
  return directories;
}

// The first white-space separated word of a requirement, when there is one.
void push_requirement(std::string_view requirement, NameSet& taken, std::vector<std::string>& names) {
  const std::vector<std::string_view> words = text::split_white_space(text::trim(strip_comment(requirement)));
  if (!words.empty()) push_dep(words.front(), taken, names);
}

// The components of a directory as one text, so that two spellings of one
// directory ("x", "x/", "x//") compare equal.
std::string component_key(const stdfs::path& directory) {
  std::string key;
  for (const paths::Component& component : paths::components(directory.native())) {
    key += component.piece;
    key += '/';
  }
  return key;
}

}  // namespace

Result<std::vector<BuildingBlock>> read_go_workspace(const stdfs::path& root) {
  const stdfs::path go_work = root / "go.work";
  if (support::fs::exists(go_work)) return read_go_work_workspace(root, go_work);
  if (support::fs::exists(root / "go.mod")) {
    Result<BuildingBlock> module = read_go_module_from_path(root, root);
    if (!module) return module.take_error();
    std::vector<BuildingBlock> modules;
    modules.push_back(std::move(*module));
    return modules;
  }
  return discover_go_modules_in_subdirs(root);
}

Result<std::vector<BuildingBlock>> read_go_work_workspace(const stdfs::path& root, const stdfs::path& go_work) {
  const RootBoundary boundary(root);
  Result<std::string> content = read_workspace_file(go_work, boundary);
  if (!content) return content.take_error();
  const std::vector<std::string> directories = parse_use_directives(*content);
  std::vector<BuildingBlock> modules;
  if (directories.empty()) {
    support::log::warn("go.work file at {} has no `use` directives", paths::to_text(go_work));
    return modules;
  }

  std::set<std::string> seen;
  for (const std::string& written : directories) {
    // An absolute path inside the root is the same module as its relative form.
    const std::string directory_text = relative_member(root, written);
    const stdfs::path directory = directory_text.empty() ? root : root / directory_text;
    if (!seen.insert(component_key(directory)).second) continue;
    if (!support::fs::exists(directory)) {
      support::log::warn("go.work references directory that does not exist: {}", paths::to_text(directory));
      continue;
    }
    if (boundary.outside(directory)) {
      support::log::warn("Skipping {} outside the workspace root", paths::to_text(directory));
      continue;
    }
    if (skip_manifest_outside(directory / "go.mod", boundary)) continue;
    Result<BuildingBlock> module = read_go_module_from_path(directory, root);
    if (!module) {
      support::log::warn("Failed to read Go module at {}: {}", paths::to_text(directory), module.error().message);
      continue;
    }
    modules.push_back(std::move(*module));
  }
  return modules;
}

Result<std::vector<BuildingBlock>> discover_go_modules_in_subdirs(const stdfs::path& root) {
  std::vector<BuildingBlock> modules;
  const RootBoundary boundary(root);
  auto entries = list_directory(root, [](const stdfs::path& entry) {
    return contract::should_exclude_path(entry.filename(), stdfs::path());
  });
  if (entries) {
    for (const support::WalkEntry& entry : *entries) {
      if (!entry.is_directory() || (entry.is_link && boundary.outside(entry.path))) continue;
      // Only these root entries are looked into, so one that cannot be is
      // reported here.
      std::error_code error;
      if (!stdfs::exists(stdfs::status(entry.path / "go.mod", error))) {
        if (error && error != std::errc::no_such_file_or_directory) {
          warn_unlistable(entry.path, support::fs::error_message(error));
        }
        continue;
      }
      if (skip_manifest_outside(entry.path / "go.mod", boundary)) continue;
      Result<BuildingBlock> module = read_go_module_from_path(entry.path, root);
      if (!module) {
        support::log::warn("Failed to read Go module at {}: {}", paths::to_text(entry.path), module.error().message);
        continue;
      }
      modules.push_back(std::move(*module));
    }
  }
  if (modules.empty()) return support::fail("No Go workspace (go.work) or module (go.mod) found in: {}", paths::to_text(root));
  return modules;
}

Result<BuildingBlock> read_go_module_from_path(const stdfs::path& directory, const stdfs::path& root) {
  const stdfs::path go_mod = directory / "go.mod";
  Result<std::string> content = read_workspace_file(go_mod, RootBoundary(root));
  if (!content) return support::fail("Failed to read {}: {}", paths::to_text(go_mod), content.error().message);
  GoMod parsed = parse_go_mod(*content);
  if (parsed.module_path.empty()) return support::fail("Could not extract module path from {}", paths::to_text(go_mod));

  BuildingBlock module = BuildingBlock::with_path(std::string(last_segment(parsed.module_path)),
                                                  relative_text(directory, root), core::BuildingBlockKind::Package,
                                                  core::Language::Go);
  module.dependencies.reserve(parsed.requirements.size());
  for (std::string& name : parsed.requirements) module.dependencies.push_back(core::DependencyReference::external(name, name));
  return module;
}

GoMod parse_go_mod(std::string_view go_mod) {
  GoMod parsed;
  NameSet taken;
  auto require = [&](std::string_view line) { push_requirement(line, taken, parsed.requirements); };
  walk_directive_lines(go_mod, require, [&](std::string_view line, bool& require_open) {
    if (line.starts_with("module ")) {
      parsed.module_path = std::string(text::trim(strip_comment(text::trim(line.substr(6)))));
    } else if (text::trim(strip_comment(line)) == "require (") {
      // "require ( // indirect" opens a block as well; "require (a v1)" does not.
      require_open = true;
    } else if (require_open) {
      require(line);
    } else if (line.starts_with("require ") && !line.starts_with("require (")) {
      require(text::trim(line.substr(7)));
    }
  });
  return parsed;
}

std::string normalize_dir(std::string_view dir) {
  if (dir == ".") return std::string();
  if (dir.starts_with("./")) dir.remove_prefix(2);
  return std::string(dir);
}

std::string_view strip_comment(std::string_view line) { return line.substr(0, line.find("//")); }

void push_dep(std::string_view module_path, NameSet& taken, std::vector<std::string>& names) {
  if (module_path.empty()) return;
  const std::string_view name = last_segment(module_path);
  if (taken.emplace(name).second) names.emplace_back(name);
}

std::string_view last_segment(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace quillbarrow::scanner::go::package_finder
