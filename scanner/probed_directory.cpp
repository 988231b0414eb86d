#include "scanner/probed_directory.h"

#include <optional>

#include "support/fs.h"
#include "support/paths.h"

namespace quillbarrow::scanner {

bool ProbedDirectory::holds(std::string_view relative) const {
  if (walked_ != nullptr) {
    const support::Lookup known = walked_->lookup(relative);
    if (known.kind == support::Lookup::Kind::Absent) return false;
    if (known.kind == support::Lookup::Kind::Found) return known.entry->type.has_value();
  }
  return support::fs::exists(path_ / relative);
}

support::DirectoryListing ProbedDirectory::listing() const {
  return walked_ != nullptr ? support::DirectoryListing(walked_)
                            : support::DirectoryListing(support::read_directory(path_));
}

bool has_extension(const support::ListedEntry& entry, std::string_view wanted) {
  const std::optional<std::string_view> extension = support::paths::extension(entry.name);
  return extension && *extension == wanted;
}

}  // namespace quillbarrow::scanner
