#include "scanner/probed_directory.h"

#include "support/fs.h"
#include "support/paths.h"

namespace quillbarrow::scanner {

std::string ProbedDirectory::spelt() const {
  if (parent_ == nullptr) return std::string(text_);
  return support::paths::join(parent_->spelt(), text_);
}

bool ProbedDirectory::holds(std::string_view relative) const {
  if (walked_ != nullptr) {
    const support::Lookup known = walked_->lookup(relative);
    if (known.kind == support::Lookup::Kind::Absent) return false;
    if (known.kind == support::Lookup::Kind::Found) return known.entry->type.has_value();
  }
  return support::fs::exists(support::paths::join(spelt(), relative));
}

support::DirectoryListing ProbedDirectory::listing() const {
  return walked_ != nullptr ? support::DirectoryListing(walked_)
                            : support::DirectoryListing(support::read_directory(path()));
}

bool has_extension(const support::ListedEntry& entry, std::string_view wanted) {
  // A listed name is one normal component, so its extension is plainly the
  // text after its last ".", unless that dot leads.
  const std::string_view name = entry.name;
  if (name == "." || name == "..") return false;
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == wanted;
}

}  // namespace quillbarrow::scanner
