#pragma once
// The upload command: scan the workspace as `scan` does, find the hosted
// repository it belongs to, and post model, configuration and repository
// facts to the hosted service.

#include <optional>
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "cli/context.h"

namespace quillbarrow::cli::upload {

struct RepositoryName {
  std::string owner;
  std::string project;
  friend bool operator==(const RepositoryName&, const RepositoryName&) = default;
};

// "owner/project": exactly two pieces between "/", neither empty, taken as
// they are (no trimming).
std::optional<RepositoryName> parse_repository(std::string_view text);

// Runs the command and returns its exit code: 0 when the service answered
// 201, 2 for every failure (one ERROR line, sometimes a WARN tip).
int scan_and_upload(CommandContext& ctx, command::UploadCommand command);

}  // namespace quillbarrow::cli::upload
