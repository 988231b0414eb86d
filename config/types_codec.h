/*
 * Describes the file's two records to the record codec: the record's name and, for each member,
 * its key, how a missing key is read and when the key is written. The file record has the
 * section's four keys plus ignore_paths and workspaces, so a section skips those two keys when
 * reading.
 */
#pragma once
// Descriptors of the configuration file's two records for the record codec.

#include <string_view>
#include <tuple>

#include "codec/record.h"
#include "config/types.h"
#include "core/rules_codec.h"
#include "core/views_codec.h"

namespace quillbarrow::codec {

template <>
struct RecordDesc<config::WorkspaceConfig> {
  using T = config::WorkspaceConfig;
  static constexpr std::string_view name = "WorkspaceConfig";
  static constexpr auto fields = std::tuple{
      field<&T::layers>("layers", Presence::Default, Write::WhenNonEmpty),
      field<&T::rules>("rules", Presence::Default, Write::WhenNonEmpty),
      field<&T::layout>("layout", Presence::Optional, Write::WhenPresent),
      field<&T::views>("views", Presence::Default, Write::WhenNonEmpty)};
};

template <>
struct RecordDesc<config::ConfigFile> {
  using T = config::ConfigFile;
  static constexpr std::string_view name = "ConfigFile";
  // Tuple order is the written order. The YAML output puts ignore_paths after layout, and
  // workspaces last.
  static constexpr auto fields = std::tuple{
      field<&T::layers>("layers", Presence::Default, Write::WhenNonEmpty),
      field<&T::rules>("rules", Presence::Default, Write::WhenNonEmpty),
      field<&T::layout>("layout", Presence::Optional, Write::WhenPresent),
      field<&T::ignore_paths>("ignore_paths", Presence::Default, Write::WhenNonEmpty),
      field<&T::views>("views", Presence::Default, Write::WhenNonEmpty),
      field<&T::workspaces>("workspaces", Presence::Default, Write::WhenNonEmpty)};
};

}  // namespace quillbarrow::codec
