#pragma once
// What a language's detection probe may ask of a directory: whether a name
// exists below it, its listing, and its child directories. Probes read
// listings and file status only and open no file, so a broken manifest still
// makes its language detected (the scanner reports it later). Answers come
// from the workspace's listing where the walk entered the directory, and
// from the disk otherwise.
//
// Searches probe thousands of directories whose answers mostly come from the
// listings, so a directory holds no path of its own: it keeps the text it was
// given, or its parent and its name, and spells its path only for a question
// the disk must answer.

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/tree_listing.h"

namespace quillbarrow::scanner {

class ProbedDirectory {
 public:
  // The directory spelt `path`, with the walk's listing of it when there is
  // one; the text must outlive the object.
  ProbedDirectory(const support::TreeListing& tree, std::string_view path, const support::ListedDirectory* walked)
      : tree_(&tree), text_(path), walked_(walked) {}
  ProbedDirectory(const support::TreeListing& tree, const std::filesystem::path& path)
      : ProbedDirectory(tree, path.native(), tree.find(path)) {}
  ProbedDirectory(const support::TreeListing& tree, std::filesystem::path&& path) = delete;

  // The directory's path: the given text, or the parent's joined with the
  // name.
  std::filesystem::path path() const { return std::filesystem::path(spelt()); }

  // Whether `relative` ("name" or "a/b/c") exists below the directory,
  // links followed; a broken link or an unreadable status counts as absent.
  bool holds(std::string_view relative) const;
  bool holds_any(const std::vector<std::string_view>& names) const;

  // The directory's entries; a listing that cannot be read holds none and
  // its `error`.
  support::DirectoryListing listing() const;
  // A child directory of the listing. It refers to this directory and to the
  // entry, which must outlive it.
  ProbedDirectory child(const support::ListedEntry& entry) const {
    return ProbedDirectory(*tree_, this, entry.name, entry.directory());
  }

 private:
  ProbedDirectory(const support::TreeListing& tree, const ProbedDirectory* parent, std::string_view name,
                  const support::ListedDirectory* walked)
      : tree_(&tree), parent_(parent), text_(name), walked_(walked) {}

  std::string spelt() const;

  const support::TreeListing* tree_;
  // None for a directory given by its path.
  const ProbedDirectory* parent_ = nullptr;
  // The path, or below `parent_` the name.
  std::string_view text_;
  const support::ListedDirectory* walked_;
};

// Whether a child directory (links followed) in `listing` of `directory`
// satisfies `predicate`; an unreadable directory or entry counts as none.
template <typename Predicate>
bool any_child_directory(const ProbedDirectory& directory, const support::DirectoryListing& listing,
                         Predicate&& predicate) {
  return std::any_of(listing->entries.begin(), listing->entries.end(), [&](const support::ListedEntry& entry) {
    return entry.is_directory() && predicate(directory.child(entry));
  });
}

template <typename Predicate>
bool any_child_directory(const ProbedDirectory& directory, Predicate&& predicate) {
  return any_child_directory(directory, directory.listing(), predicate);
}

// Whether the entry's name has the extension `wanted` (the text after its
// last "."; a name whose only "." leads has none), compared byte for byte.
bool has_extension(const support::ListedEntry& entry, std::string_view wanted);

}  // namespace quillbarrow::scanner
