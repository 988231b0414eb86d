/*
 * Scans a workspace, settles which hosted repository it belongs to and posts the scan, the
 * configuration and the git facts to a server. scan_and_upload runs config load, scan, repository
 * name, origin link and request in that order, and stops at the first failure with exit code 2.
 * parse_repository serves the --repository option.
 */
#include "cli/upload/upload.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "cli/upload/client.h"
#include "cli/upload/git_infos.h"
#include "config/read.h"
#include "config/types.h"
#include "scanner/contract.h"
#include "scanner/factory/scanner_factory.h"
#include "support/log.h"
#include "support/text.h"

namespace quillbarrow::cli::upload {
namespace {

namespace log = support::log;

constexpr int kFailure = 2;

}  // namespace

std::optional<RepositoryName> parse_repository(std::string_view text) {
  // Splitting on "/" makes "a/b/c" three pieces and "a/" two with one empty, so both fail. Pieces
  // keep their spaces: " a / b " gives " a " and " b ".
  const std::vector<std::string_view> pieces = support::text::split(text, "/");
  if (pieces.size() != 2 || pieces[0].empty() || pieces[1].empty()) return std::nullopt;
  return RepositoryName{std::string(pieces[0]), std::string(pieces[1])};
}

int scan_and_upload(CommandContext& ctx, command::UploadCommand command) {
  const std::filesystem::path path = ctx.resolved_path;

  // An error means the config could not be loaded. An empty optional means there is no config
  // file, which is not a failure.
  support::Result<std::optional<quillbarrow::config::ConfigFile>> loaded = quillbarrow::config::read::load_config(path);
  if (!loaded) {
    log::error("Error loading config: {}", loaded.error().message);
    return kFailure;
  }
  const std::optional<quillbarrow::config::ConfigFile>& config_file = *loaded;

  scanner::ScanConfig scan_config;
  scan_config.ignore_paths = quillbarrow::config::types::merge_ignore_paths(ctx.ignore, config_file);
  const scanner::factory::ScannerFactory factory;
  // A language from the context forces that scanner. Without one the factory works it out from the
  // workspace, and an empty workspace fails here.
  scanner::ScanResult scanned = ctx.language ? factory.scan_workspace_with_language(path, *ctx.language, scan_config)
                                             : factory.scan_workspace(path, scan_config);
  if (!scanned) {
    log::error("Error scanning workspace: {}", scanned.error().message);
    return kFailure;
  }
  log::info("Successfully scanned workspace with {} packages", scanned->size());

  // Without --repository, the name comes from the same git lookup that runs again below for the
  // link.
  RepositoryName repository;
  if (command.repository) {
    std::optional<RepositoryName> parsed = parse_repository(*command.repository);
    if (!parsed) {
      log::error("❌ Invalid repository format: '{}'. Expected format: 'owner/project' (e.g., 'octocat/Hello-World')",
                 *command.repository);
      return kFailure;
    }
    repository = std::move(*parsed);
  } else {
    log::info("No repository info provided, extracting from Git...");
    support::Result<git_infos::GitRepositoryInfo> info = git_infos::extract_git_info(path);
    if (!info) {
      log::error("Failed to extract Git repository info: {}", info.error().message);
      log::warn("Tip: Provide --repository manually");
      return kFailure;
    }
    log::info("Extracted: {}/{}", info->owner, info->project);
    repository = RepositoryName{std::move(info->owner), std::move(info->project)};
  }

  // The link always comes from git, even with --repository.
  support::Result<git_infos::GitRepositoryInfo> origin = git_infos::extract_git_info(path);
  // This lookup runs even with --repository, so a path outside git fails here after the name was
  // accepted.
  if (!origin) {
    log::error("Failed to extract Git repository info: {}", origin.error().message);
    log::warn("Tip: Ensure you're in a Git repository with a remote origin");
    return kFailure;
  }
  log::info("Found origin");

  client::RequestBody body;
  body.owner = std::move(repository.owner);
  body.project = std::move(repository.project);
  body.description = std::move(command.description);
  body.repository_link = std::move(origin->https_url);
  body.workspace.roots = std::move(*scanned);
  body.categories = split_ignore_paths(command.categories);
  // Left unset when there is no config file, so the body's config goes out as null.
  if (config_file) body.config = config_file->to_json_value();

  if (support::Status sent = client::upload_workspace_to_server(body, command.server, ctx.io.env); !sent) {
    log::error("Failed to upload workspace: {}", sent.error().message);
    return kFailure;
  }
  log::info("Successfully uploaded workspace to server!");
  return 0;
}

}  // namespace quillbarrow::cli::upload
