#include "support/paths.h"

#include <algorithm>
#include <optional>

#include "support/text.h"

namespace quillbarrow::support::paths {
namespace {

// A component together with where its bytes lie in the path, so that the
// rest after a prefix can be cut out of the original text.
struct Located {
  Component component;
  std::size_t begin;
  std::size_t end;
};

// The components of a path one at a time, as split gives them.
class Components {
 public:
  explicit Components(std::string_view path)
      : path_(path), rooted_(!path.empty() && path.front() == '/'), root_due_(rooted_), pos_(rooted_ ? 1 : 0) {}

  std::optional<Located> next() {
    if (root_due_) {
      root_due_ = false;
      return Located{{ComponentKind::Root, "/"}, 0, 1};
    }
    while (pos_ < path_.size()) {
      std::size_t next = path_.find('/', pos_);
      if (next == std::string_view::npos) next = path_.size();
      const std::string_view piece = path_.substr(pos_, next - pos_);
      const std::size_t begin = pos_;
      pos_ = next + 1;
      if (piece.empty()) continue;
      const bool first = first_piece_;
      first_piece_ = false;
      if (piece == ".") {
        // Only a path's first piece keeps its ".", and only without a root.
        if (first && !rooted_) return Located{{ComponentKind::CurrentDir, "."}, begin, next};
        continue;
      }
      if (piece == "..") return Located{{ComponentKind::ParentDir, ".."}, begin, next};
      return Located{{ComponentKind::Normal, piece}, begin, next};
    }
    return std::nullopt;
  }

 private:
  std::string_view path_;
  bool rooted_;
  bool root_due_;
  std::size_t pos_;
  bool first_piece_ = true;
};

std::vector<Located> split(std::string_view path) {
  std::vector<Located> out;
  // One allocation, however deep the path: scans split every path they list.
  out.reserve(static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) + 1);
  Components components(path);
  while (std::optional<Located> next = components.next()) out.push_back(*next);
  return out;
}

}  // namespace

std::optional<std::string_view> Component::text() const {
  if (kind == ComponentKind::Normal && !text::is_valid_utf8(piece)) return std::nullopt;
  return piece;
}

std::vector<Component> components(std::string_view path) {
  std::vector<Component> out;
  for (const Located& located : split(path)) out.push_back(located.component);
  return out;
}

bool is_prefix(std::string_view prefix, std::string_view path) {
  return relative_to(path, prefix).has_value();
}

std::optional<std::string_view> relative_to(std::string_view path, std::string_view prefix) {
  // Both are walked side by side, without gathering their components: the
  // scans ask this of every path they look up.
  Components of_path(path);
  Components of_prefix(prefix);
  while (std::optional<Located> wanted = of_prefix.next()) {
    const std::optional<Located> found = of_path.next();
    if (!found || !(found->component == wanted->component)) return std::nullopt;
  }
  std::optional<Located> rest = of_path.next();
  if (!rest) return std::string_view{};
  const std::size_t begin = rest->begin;
  std::size_t end = rest->end;
  while ((rest = of_path.next())) end = rest->end;
  return path.substr(begin, end - begin);
}

std::string join(std::string_view base, std::string_view relative) {
  if (base.empty() || (!relative.empty() && relative.front() == '/')) return std::string(relative);
  if (relative.empty()) return std::string(base);
  std::string out(base);
  if (out.back() != '/') out += '/';
  out += relative;
  return out;
}

std::string to_text(const std::filesystem::path& path) { return text::lossy_utf8(path.native()); }

std::string to_slash_text(std::string_view path) { return text::replace_all(text::lossy_utf8(path), "\\", "/"); }

std::optional<std::string_view> file_name(std::string_view path) {
  // The last component of split(path), found from the end without splitting
  // the rest: "." pieces drop out unless the path begins with one, which then
  // stands for the current directory, as does a root.
  std::size_t end = path.size();
  for (;;) {
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return std::nullopt;
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view piece = path.substr(start, end - start);
    if (piece == "..") return std::nullopt;
    if (piece != ".") return piece;
    if (start == 0) return std::nullopt;
    end = start;
  }
}

std::optional<std::string_view> file_stem(std::string_view path) {
  const auto name = file_name(path);
  if (!name) return std::nullopt;
  const std::size_t dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name->substr(0, dot);
}

std::optional<std::string_view> extension(std::string_view path) {
  const auto name = file_name(path);
  if (!name) return std::nullopt;
  const std::size_t dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

std::optional<std::string_view> parent(std::string_view path) {
  const std::vector<Located> parts = split(path);
  if (parts.empty() || parts.back().component.kind == ComponentKind::Root) return std::nullopt;
  if (parts.size() == 1) return std::string_view{};
  const Located& before = parts[parts.size() - 2];
  return path.substr(0, before.end);
}

}  // namespace quillbarrow::support::paths
