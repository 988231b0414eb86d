#include "scanner/probed_directory.h"

#include <cstdint>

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

bool ProbedDirectory::holds_any(const std::vector<std::string_view>& names) const {
  // Most directories hold none of the names, and a whole listing without an
  // entry of a name's length answers for it without a lookup: neither the
  // name nor a spelling of it in other case is there (a name beyond ASCII
  // may match another length, so it is always looked up).
  const bool listed = walked_ != nullptr && walked_->whole() && walked_->searchable;
  std::uint64_t lengths = 0;
  if (listed) {
    for (const support::ListedEntry& entry : walked_->entries) {
      lengths |= entry.name.size() < 64 ? std::uint64_t{1} << entry.name.size() : std::uint64_t{1} << 63;
    }
  }
  const auto surely_absent = [&](std::string_view name) {
    return listed && name.size() < 63 && (lengths & (std::uint64_t{1} << name.size())) == 0 &&
           name != "." && name != ".." && !name.empty() && name.find('/') == std::string_view::npos &&
           std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  return std::any_of(names.begin(), names.end(), [&](std::string_view name) {
    return !surely_absent(name) && holds(name);
  });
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
