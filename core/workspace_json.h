#pragma once
// The scan document: the JSON form of the model, and the SourceLocation form
// that other documents (validation, evidence) embed and read back.
//
//   std::string doc = workspace.to_json();             // compact
//   core::json::write_source_locations_entry(w, "locations", locations);

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "codec/reader.h"
#include "codec/record.h"
#include "codec/writer.h"
#include "core/workspace.h"
#include "support/result.h"

namespace quillbarrow::core {

// "Workspace", "Package", "Module", "Directory", "Class", "File"
std::string_view kind_name(BuildingBlockKind kind);

}  // namespace quillbarrow::core

namespace quillbarrow::codec {

// Written by name; the model is never read back, so neither enum is read.
template <>
struct ValueCodec<core::BuildingBlockKind> {
  static void write(Writer& writer, core::BuildingBlockKind kind) { writer.text(core::kind_name(kind)); }
};

template <>
struct ValueCodec<core::Language> {
  static void write(Writer& writer, core::Language language) { writer.text(core::key(language)); }
};

// The validation document is read back (diff), so statements are read too.
template <>
struct ValueCodec<core::StatementText> {
  static void write(Writer& writer, const core::StatementText& text) { writer.text(text.view()); }
  static support::Status read(Reader& reader, core::StatementText& text) {
    std::string read;
    support::Status status = reader.read_text(read);
    if (status) text = core::StatementText(read);
    return status;
  }
};

template <>
struct RecordDesc<core::SourceLocation> {
  using T = core::SourceLocation;
  static constexpr std::string_view name = "SourceLocation";
  static constexpr auto fields = std::tuple{field<&T::file>("file", Presence::Required, Write::Always),
                                            field<&T::line>("line", Presence::Required, Write::Always),
                                            field<&T::statement>("statement", Presence::Required, Write::Always)};
};

template <>
struct RecordDesc<core::DependencyReference> {
  using T = core::DependencyReference;
  static constexpr std::string_view name = "DependencyReference";
  static constexpr auto fields =
      std::tuple{field<&T::package>("package", Presence::Required, Write::Always),
                 field<&T::module_path>("module_path", Presence::Optional, Write::Always),
                 field<&T::item>("item", Presence::Required, Write::Always),
                 field<&T::location>("location", Presence::Optional, Write::WhenPresent)};
};

template <>
struct RecordDesc<core::BuildingBlock> {
  using T = core::BuildingBlock;
  static constexpr std::string_view name = "BuildingBlock";
  static constexpr auto fields = std::tuple{field<&T::name>("name", Presence::Required, Write::Always),
                                            field<&T::path>("path", Presence::Required, Write::Always),
                                            field<&T::loc>("loc", Presence::Optional, Write::Always),
                                            field<&T::kind>("kind", Presence::Required, Write::Always),
                                            field<&T::language>("language", Presence::Required, Write::Always),
                                            field<&T::dependencies>("dependencies", Presence::Default, Write::Always),
                                            field<&T::children>("children", Presence::Default, Write::Always)};
};

template <>
struct RecordDesc<core::Workspace> {
  using T = core::Workspace;
  static constexpr std::string_view name = "Workspace";
  static constexpr auto fields = std::tuple{field<&T::roots>("roots", Presence::Default, Write::Always)};
};

}  // namespace quillbarrow::codec

namespace quillbarrow::core::json {

// One member of an open object: the key, then the value.
void write_workspace_entry(codec::Writer& object, std::string_view key, const Workspace& workspace);
// Null when absent; records that leave an absent location out check first.
void write_optional_source_location_entry(codec::Writer& object, std::string_view key,
                                          const std::optional<SourceLocation>& location);
void write_source_locations_entry(codec::Writer& object, std::string_view key,
                                  const std::vector<SourceLocation>& locations);

// A reader positioned at a value: an array of locations (null is refused).
support::Result<std::vector<SourceLocation>> read_source_location_list(codec::Reader& reader);
// Null gives no location; anything else is read as a location (object or
// three-element array).
support::Result<std::optional<SourceLocation>> read_optional_source_location(codec::Reader& reader);

}  // namespace quillbarrow::core::json

namespace quillbarrow::core::json_value {

// Sets object[key] to an array of location objects.
void set_source_locations_field(nlohmann::json& object, std::string_view key,
                                const std::vector<SourceLocation>& locations);

}  // namespace quillbarrow::core::json_value
