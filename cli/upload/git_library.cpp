#include "cli/upload/git_library.h"

#include <utility>

#include "support/shared_library.h"

namespace quillbarrow::cli::upload::git_library {

support::Result<Functions> load(const std::string& file_name) {
  Functions f;
  support::Status found = support::load_functions(
      file_name,
      QB_FUNCTION_SLOT(f, git_libgit2_init), QB_FUNCTION_SLOT(f, git_error_last),
      QB_FUNCTION_SLOT(f, git_repository_open_ext), QB_FUNCTION_SLOT(f, git_repository_free),
      QB_FUNCTION_SLOT(f, git_remote_list), QB_FUNCTION_SLOT(f, git_strarray_free),
      QB_FUNCTION_SLOT(f, git_remote_lookup), QB_FUNCTION_SLOT(f, git_remote_url),
      QB_FUNCTION_SLOT(f, git_remote_free));
  if (!found) return support::fail("libgit2 cannot be loaded: {}", found.error().message);
  // Never shut down: other threads of the process may still hold libgit2
  // state, and the process ends soon after an upload anyway.
  if (f.git_libgit2_init() < 0) {
    const git_error* last = f.git_error_last();
    return support::fail("libgit2 cannot be initialised: {}",
                         last != nullptr && last->message != nullptr ? last->message : "unknown libgit2 error");
  }
  return f;
}

const support::Result<Functions>& functions() {
  static const support::Result<Functions> loaded = load(QB_LIBGIT2_LIBRARY);
  return loaded;
}

}  // namespace quillbarrow::cli::upload::git_library
