#pragma once
// libgit2, opened on first use rather than linked: only upload reads git,
// and every other run would pay for mapping it and the libraries it depends
// on at start.
//
// The functions are called through the table as they would be called
// directly: git->git_remote_url(remote).

#include <string>

#include <git2.h>

#include "support/result.h"

namespace quillbarrow::cli::upload::git_library {

// Every libgit2 function the program calls, deleters included.
struct Functions {
  decltype(&::git_libgit2_init) git_libgit2_init = nullptr;
  decltype(&::git_error_last) git_error_last = nullptr;
  decltype(&::git_repository_open_ext) git_repository_open_ext = nullptr;
  decltype(&::git_repository_free) git_repository_free = nullptr;
  decltype(&::git_remote_list) git_remote_list = nullptr;
  decltype(&::git_strarray_free) git_strarray_free = nullptr;
  decltype(&::git_remote_lookup) git_remote_lookup = nullptr;
  decltype(&::git_remote_url) git_remote_url = nullptr;
  decltype(&::git_remote_free) git_remote_free = nullptr;
};

// Opens the library `file_name`, finds every function and initialises
// libgit2. The error names what is missing: "libgit2 cannot be loaded: …".
support::Result<Functions> load(const std::string& file_name);

// The libgit2 the program was built against, loaded by the first call and
// kept, success or error, for the rest of the process.
const support::Result<Functions>& functions();

}  // namespace quillbarrow::cli::upload::git_library
