#pragma once
// Paths as texts. In the model every path is a text with "/" as the only
// separator; these helpers split such texts into components and compare,
// cut and join them without touching the file system. Parent components are
// never resolved against the piece before them.
//
// Component rules:
//   - a path beginning with "/" yields a root component first;
//   - the rest is cut at every "/"; empty pieces yield nothing;
//   - "." yields a current-directory component only as the first piece of a
//     relative path, elsewhere nothing;
//   - ".." yields a parent-directory component;
//   - every other piece is a normal component.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbarrow::support::paths {

enum class ComponentKind { Root, CurrentDir, ParentDir, Normal };

struct Component {
  ComponentKind kind;
  // "/", ".", ".." for the first three kinds; the piece's bytes for a normal
  // component (a view into the path that was split).
  std::string_view piece;

  // The text form; none for a normal component that is not valid UTF-8.
  std::optional<std::string_view> text() const;

  friend bool operator==(const Component&, const Component&) = default;
};

// The components of `path`; the views point into `path`.
std::vector<Component> components(std::string_view path);

// Whether the components of `prefix` are the leading components of `path`
// (kind and bytes). The empty path is a prefix of every path.
bool is_prefix(std::string_view prefix, std::string_view path);

// The rest of `path` after `prefix`: the text from the first component that
// follows the prefix's components to the end of the last component, with the
// path's own separators ("/w//a/b/" after "/w" is "a/b"). Empty when both have
// the same components; none when `prefix` is no prefix of `path`.
std::optional<std::string_view> relative_to(std::string_view path, std::string_view prefix);

// `relative` below `base`: an absolute `relative` replaces the base; an empty
// side gives the other; otherwise one "/" joins them (none added when `base`
// already ends with "/").
std::string join(std::string_view base, std::string_view relative);

// A file-system path as text: invalid UTF-8 becomes U+FFFD; separators stay
// as written ("/" on this platform).
std::string to_text(const std::filesystem::path& path);
// The same for a path that may come from another system: every "\" also
// becomes "/" (the stored form of the rest of a path after a prefix).
std::string to_slash_text(std::string_view path);

// The last component when it is a normal one ("a/b.ts" -> "b.ts"; none for
// "", "/", "a/..").
std::optional<std::string_view> file_name(std::string_view path);
// The file name without its extension: "a.tar.gz" -> "a.tar", ".bashrc" ->
// ".bashrc", "a." -> "a".
std::optional<std::string_view> file_stem(std::string_view path);
// After the last "." of the file name, unless that dot is its first byte:
// "a.tar.gz" -> "gz", "a." -> "", ".bashrc" and "a" -> none.
std::optional<std::string_view> extension(std::string_view path);
// The path without its last component, as written ("a/b" -> "a", "/a" -> "/",
// "a" -> ""); none for "" and "/".
std::optional<std::string_view> parent(std::string_view path);

}  // namespace quillbarrow::support::paths
