#include "cli/config_commands.h"

#include <filesystem>
#include <optional>
#include <string>

#include "codec/writer.h"
#include "config/formats.h"
#include "config/read.h"
#include "config/types.h"
#include "config/write.h"
#include "support/log.h"

namespace quillbarrow::cli::config {
namespace {

namespace log = support::log;
namespace cfg = quillbarrow::config;

constexpr int kRunFailure = 2;
constexpr int kConfigFailure = 3;

// {"path":"..."}, compact; bytes that are not UTF-8 become U+FFFD.
std::string written_path_object(const std::filesystem::path& path) {
  codec::JsonWriter writer(codec::JsonStyle::Compact);
  writer.begin_object();
  writer.key("path");
  writer.text(path.string());
  writer.end_object();
  return writer.take();
}

}  // namespace

int read_config(CommandContext& ctx) {
  support::Result<std::optional<cfg::ConfigFile>> loaded = cfg::read::load_config(ctx.resolved_path);
  if (!loaded) {
    log::error("Failed to load configuration: {}", loaded.error().message);
    return kConfigFailure;
  }
  if (!*loaded) {
    ctx.io.out << "null\n";
    return 0;
  }
  // The JSON writer never fails, so there is no serialisation error to report.
  ctx.io.out << (*loaded)->write_json_pretty() << '\n';
  return 0;
}

int write_config(CommandContext& ctx, WriteConfigCommand command) {
  // The format is checked first, also with --init, so a typo never leaves a
  // file behind.
  support::Result<cfg::ConfigFormat> format = cfg::config_format_from_str(command.format);
  if (!format) {
    log::error("{}", format.error().message);
    return kConfigFailure;
  }

  if (command.init) {
    support::Result<std::filesystem::path> created = cfg::write::create_default_config(ctx.resolved_path);
    if (!created) {
      log::error("Failed to create default configuration: {}", created.error().message);
      return kRunFailure;
    }
    if (!ctx.quiet) log::info("Created default configuration at: {}", created->string());
    ctx.io.out << written_path_object(*created) << '\n';
    return 0;
  }

  if (!command.config) {
    log::error("Either --init or --config must be provided");
    return kConfigFailure;
  }
  support::Result<cfg::ConfigFile> parsed = cfg::ConfigFile::from_json(*command.config);
  if (!parsed) {
    log::error("Failed to parse configuration JSON: {}", parsed.error().message);
    return kConfigFailure;
  }
  // A target that links out of the workspace is a configuration error, not
  // a failed write.
  if (support::Status inside = cfg::write::check_save_target(cfg::write::save_target(ctx.resolved_path, *format));
      !inside) {
    log::error("Failed to save configuration: {}", inside.error().message);
    return kConfigFailure;
  }
  support::Result<std::filesystem::path> saved = cfg::write::save_config_to_path(*parsed, ctx.resolved_path, *format);
  if (!saved) {
    log::error("Failed to save configuration: {}", saved.error().message);
    return kRunFailure;
  }
  if (!ctx.quiet) log::info("Saved configuration to: {}", saved->string());
  ctx.io.out << written_path_object(*saved) << '\n';
  return 0;
}

}  // namespace quillbarrow::cli::config
