#pragma once
// Recognises the remote URLs of the four git hosts the upload knows (GitHub,
// GitLab, Bitbucket and Gist) and takes owner and project from them. Accepted
// forms: "scheme://[user[:password]@]host[:port]/path" with the schemes
// https, http, git, ssh, git+ssh and ssh+git, and the scp-like
// "[user@]host:path". Path segments are percent-decoded; one trailing ".git"
// is dropped from the project.
//
// The three failure messages are the interface:
//   "Failed to parse URL"                            not a URL of these forms
//   "Failed to parse percent-encoded URI component"  a bad %-escape in the path
//   "Failed to recognize URL"                        another host, or a path
//                                                    that names no repository

#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace quillbarrow::cli::upload::hosting_url {

enum class Provider { GitHub, GitLab, Bitbucket, Gist };

struct HostedRepository {
  Provider provider = Provider::GitHub;
  // The user or group; a GitLab subgroup path keeps its "/". Absent for a
  // gist URL that names only the gist.
  std::optional<std::string> owner;
  std::string project;
  friend bool operator==(const HostedRepository&, const HostedRepository&) = default;
};

support::Result<HostedRepository> parse(std::string_view url);

}  // namespace quillbarrow::cli::upload::hosting_url
