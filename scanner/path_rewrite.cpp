/*
 * Produces the path text the model stores for files below a root, and rewrites the paths of a
 * whole block tree by caller-chosen rules. Every below-a-base test goes through
 * support::paths::relative_to, and a path it finds not below the base keeps its text.
 * rewrite_paths visits blocks parent first from an explicit stack. It hands each path to a rule
 * that edits it in place and reuses the last result for a repeated reference file.
 */
#include "scanner/path_rewrite.h"

#include <utility>
#include <vector>

#include "support/paths.h"
#include "support/text.h"

namespace quillbarrow::scanner {

std::string relative_member(const std::filesystem::path& root, std::string_view written) {
  if (written.empty() || written.front() != '/') return std::string(written);
  std::error_code absolute_error;
  std::error_code resolved_error;
  const std::filesystem::path absolute = std::filesystem::absolute(root, absolute_error).lexically_normal();
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(root, resolved_error);
  // The root made absolute and normalized is tried before its link-resolved form, so a member
  // written through either spelling of a symlinked root becomes relative; a form that failed to
  // compute is skipped.
  for (const auto& [base, error] : {std::pair{&absolute, absolute_error}, std::pair{&resolved, resolved_error}}) {
    if (error) continue;
    if (const std::optional<std::string_view> rest = support::paths::relative_to(written, base->native())) {
      return rest->empty() ? std::string(".") : std::string(*rest);
    }
  }
  return std::string(written);
}

std::string relative_text(const std::filesystem::path& path, const std::filesystem::path& base) {
  const std::string_view whole = path.native();
  // A path not below `base` keeps its whole text, only made UTF-8.
  return support::text::lossy_utf8(support::paths::relative_to(whole, base.native()).value_or(whole));
}

std::string components_key(const std::filesystem::path& path) {
  std::string key;
  for (const support::paths::Component& component : support::paths::components(path.native())) {
    // Each component adds its kind as one digit, its bytes and a NUL, so pieces cannot run
    // together: pieces "a","bc" and "ab","c" give different keys.
    key += static_cast<char>('0' + static_cast<int>(component.kind));
    key += component.piece;
    key += '\0';
  }
  return key;
}

void rewrite_paths(std::span<core::BuildingBlock> blocks, const PathRewrite& rewrite) {
  std::string last_file;
  std::string last_rewritten;
  std::vector<core::BuildingBlock*> pending;
  // Pushed in reverse so the first block pops first; children are pushed the same way, giving
  // parent-before-child order.
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) pending.push_back(&*it);
  while (!pending.empty()) {
    core::BuildingBlock* block = pending.back();
    pending.pop_back();
    if (rewrite.block_path) rewrite.block_path(block->path);
    if (rewrite.location_file) {
      if (!block->source_file.empty()) rewrite.location_file(block->source_file);
      for (core::DependencyReference& reference : block->dependencies) {
        // A manifest's place is rare beside code's: rewritten on its own.
        if (core::Declaration* declared = reference.declaration.get()) rewrite.location_file(declared->place.file);
        if (!reference.location) continue;
        std::string& file = reference.location->file;
        // last_file holds a reference's file before rewriting and last_rewritten the result, so a
        // run of equal files calls the rule once; the pair carries over from one block to the
        // next.
        if (file != last_file) {
          last_file = file;
          rewrite.location_file(file);
          last_rewritten = file;
        } else {
          file = last_rewritten;
        }
      }
    }
    for (auto it = block->children.rbegin(); it != block->children.rend(); ++it) pending.push_back(&*it);
  }
}

PathRewrite::Rule relative_below(std::string base) {
  return [base = std::move(base)](std::string& path) {
    // A path not below `base` is left as it was.
    if (const std::optional<std::string_view> rest = support::paths::relative_to(path, base)) {
      path = support::paths::to_slash_text(*rest);
    }
  };
}

PathRewrite::Rule prefixed(std::string prefix) {
  return [prefix = std::move(prefix)](std::string& path) {
    if (path.empty()) {
      path = prefix;
    } else if (!path.starts_with('/')) {
      path = fmt::format("{}/{}", prefix, path);
    }
  };
}

PathRewrite::Rule module_path_under(std::string prefix) {
  return [prefix = std::move(prefix)](std::string& path) {
    if (path.empty()) {
      path = prefix;
      return;
    }
    std::string slashed = support::text::replace_all(path, "::", "/");
    path = prefix.empty() ? std::move(slashed) : fmt::format("{}/{}", prefix, slashed);
  };
}

std::string source_path_text(const std::filesystem::path& path, const std::filesystem::path& root, bool slash_paths) {
  const std::string_view whole = path.native();
  const std::string_view rest = support::paths::relative_to(whole, root.native()).value_or(whole);
  return slash_paths ? support::paths::to_slash_text(rest) : support::text::lossy_utf8(rest);
}

}  // namespace quillbarrow::scanner
