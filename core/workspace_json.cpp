/*
 * Connects the workspace model to the record codec: enum names for building-block kinds, the two
 * document writers, and helpers that emit or read source locations inside documents built
 * elsewhere. The write helpers put a key and then its value into an object the caller has opened;
 * the read helpers turn a failed codec status into an error result.
 */
#include "core/workspace_json.h"

#include <nlohmann/json.hpp>

#include "codec/codec.h"

namespace quillbarrow::core {

std::string_view kind_name(BuildingBlockKind kind) {
  switch (kind) {
    case BuildingBlockKind::Workspace: return "Workspace";
    case BuildingBlockKind::Package: return "Package";
    case BuildingBlockKind::Module: return "Module";
    case BuildingBlockKind::Directory: return "Directory";
    case BuildingBlockKind::Class: return "Class";
    case BuildingBlockKind::File: return "File";
  }
  // Reached only for a value outside the enumerators, such as one cast from a stray integer.
  return "Module";
}

std::string Workspace::to_json() const { return codec::write_json_compact(*this); }

std::string Workspace::to_json_pretty() const { return codec::write_json_pretty(*this); }

namespace json {

void write_workspace_entry(codec::Writer& object, std::string_view key, const Workspace& workspace) {
  object.key(key);
  codec::write_value(object, workspace);
}

void write_optional_source_location_entry(codec::Writer& object, std::string_view key,
                                          const std::optional<SourceLocation>& location) {
  object.key(key);
  codec::write_value(object, location);
}

void write_source_locations_entry(codec::Writer& object, std::string_view key,
                                  const std::vector<SourceLocation>& locations) {
  object.key(key);
  codec::write_value(object, locations);
}

support::Result<std::vector<SourceLocation>> read_source_location_list(codec::Reader& reader) {
  std::vector<SourceLocation> locations;
  // On failure the error is moved out of the status and the partly filled vector is dropped.
  if (support::Status s = codec::read_value(reader, locations); !s) return s.take_error();
  return locations;
}

support::Result<std::optional<SourceLocation>> read_optional_source_location(codec::Reader& reader) {
  std::optional<SourceLocation> location;
  if (support::Status s = codec::read_value(reader, location); !s) return s.take_error();
  return location;
}

}  // namespace json

namespace json_value {

void set_source_locations_field(nlohmann::json& object, std::string_view key,
                                const std::vector<SourceLocation>& locations) {
  // operator[] creates the key or replaces its value, and turns a null object into an object
  // first.
  object[std::string(key)] = codec::to_json_value(locations);
}

}  // namespace json_value

}  // namespace quillbarrow::core
