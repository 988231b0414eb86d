#pragma once
// Entry points of the record codec: read a record from JSON or YAML text,
// write it as indented or compact JSON, as YAML, or as a generic JSON value.
//
//   support::Result<ConfigFile> c = codec::read_yaml<ConfigFile>(text);
//   std::string json = codec::write_json_pretty(*c);
//   codec::write_json_pretty(std::cout, *c);  // streamed, never held whole
//
// Messages are the interface: "missing field `name` at line 3 column 1",
// "layers[0].name: invalid type: sequence, expected a string at line 2 column 9".
// Callers show them unchanged after a prefix of their own.

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "codec/reader.h"
#include "codec/record.h"
#include "codec/writer.h"
#include "support/result.h"

namespace quillbarrow::codec {

struct YamlOptions {
  // A text with no document (empty, white space, comments) fails with
  // "EOF while parsing a value" instead of reading as an empty mapping.
  bool require_document = false;
};

// A reader over one JSON or YAML text. finish() checks what follows the
// value that was read ("trailing characters").
class TextReader : public Reader {
 public:
  virtual support::Status finish() = 0;
};

// JSON: never fails to open; syntax errors surface where reading reaches them.
std::unique_ptr<TextReader> open_json(std::string_view text);
// YAML: the whole text is loaded first, so its syntax, alias and document
// errors come before any typed error.
support::Result<std::unique_ptr<TextReader>> open_yaml(std::string_view text, YamlOptions options = {});

template <typename T>
support::Result<T> read_json(std::string_view text) {
  std::unique_ptr<TextReader> reader = open_json(text);
  T value{};
  if (support::Status s = read_value(*reader, value); !s) return s.take_error();
  if (support::Status s = reader->finish(); !s) return s.take_error();
  return value;
}

template <typename T>
support::Result<T> read_yaml(std::string_view text, YamlOptions options = {}) {
  support::Result<std::unique_ptr<TextReader>> reader = open_yaml(text, options);
  if (!reader) return reader.take_error();
  T value{};
  if (support::Status s = read_value(**reader, value); !s) return s.take_error();
  if (support::Status s = (*reader)->finish(); !s) return s.take_error();
  return value;
}

// A generic JSON document (package.json, composer.json): objects ordered by
// key bytes, a repeated key's later value kept, numbers as u64, i64 or double.
support::Result<nlohmann::json> read_json_value(std::string_view text);

template <typename T>
std::string write_json_pretty(const T& value) {
  JsonWriter writer(JsonStyle::Pretty);
  write_value(writer, value);
  return writer.take();
}

template <typename T>
std::string write_json_compact(const T& value) {
  JsonWriter writer(JsonStyle::Compact);
  write_value(writer, value);
  return writer.take();
}

// The same texts written to `out` as they are made, in large blocks, so no
// document is held whole; `out`'s state tells whether writing succeeded.
template <typename T>
void write_json_pretty(std::ostream& out, const T& value) {
  JsonWriter writer(JsonStyle::Pretty, out);
  write_value(writer, value);
  writer.finish();
}

template <typename T>
void write_json_compact(std::ostream& out, const T& value) {
  JsonWriter writer(JsonStyle::Compact, out);
  write_value(writer, value);
  writer.finish();
}

template <typename T>
std::string write_yaml(const T& value) {
  return write_yaml_document([&value](Writer& writer) { write_value(writer, value); });
}

// The record as a generic value: same keys and omissions, object keys in
// byte order at every depth.
template <typename T, typename Json = nlohmann::json>
Json to_json_value(const T& value) {
  Json result;
  build_json_value([&value](Writer& writer) { write_value(writer, value); }, result);
  return result;
}

// A generic value written as JSON text (keys in byte order).
std::string dump_json_pretty(const nlohmann::json& value);
std::string dump_json_compact(const nlohmann::json& value);

}  // namespace quillbarrow::codec
