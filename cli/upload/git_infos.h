#pragma once
// Which hosted repository a workspace belongs to, read from the remote of the
// enclosing git repository with libgit2.

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace quillbarrow::cli::upload::git_infos {

struct GitRepositoryInfo {
  std::string owner;
  std::string project;
  // The remote as an https link, without credentials.
  std::string https_url;
  friend bool operator==(const GitRepositoryInfo&, const GitRepositoryInfo&) = default;
};

// Opens the repository containing `path` (searching upwards), takes the
// first remote in byte order ("origin" when there is none) and reads owner
// and project from its URL. Failures carry libgit2's text with its class and
// code ("could not find repository at '/x'; class=Repository (6); code=NotFound (-3)"),
// "No remote URL found in Git repository", a URL parser message, or
// "Could not extract repository owner from Git remote URL".
support::Result<GitRepositoryInfo> extract_git_info(const std::filesystem::path& path);

// The remote URL as a browsable https link:
//   git@host:path[.git]       -> https://host/path
//   https://…[.git]           -> without ".git"
//   http://…[.git]            -> https://…, without ".git"
//   anything else (ssh://…)   -> unchanged
// Credentials never survive: an http(s) link loses its whole userinfo, any
// other "scheme://user:password@" its password, and every link its query and
// fragment (taken off first).
std::string convert_to_https_url(std::string_view url);

// libgit2's last error after a call that returned `code`, with the class and
// code appended where they say something.
std::string libgit2_error_text(int code);

}  // namespace quillbarrow::cli::upload::git_infos
