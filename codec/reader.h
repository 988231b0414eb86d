#pragma once
// The pull interface every typed read goes through. One implementation walks
// the events of a JSON text, one the node tree of a YAML text; each knows how
// to describe what it found and where, so the walker in record.h only follows
// descriptors and never formats a position itself.
//
// Protocol: a read consumes exactly one value. begin_list/begin_map/
// begin_record open the value in front of the reader; next_element/
// next_entry/next_field move to the next child and return false at the end of
// the container; end() then closes it. The first error ends the read: after
// an error the reader is in no defined state and must not be used again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace quillbarrow::codec {

// How a record appeared in the text: a mapping of keys, or (JSON only) an
// array holding the field values in declared order.
enum class RecordForm : std::uint8_t { Map, Array };

// What a record says about itself in messages: "struct Layer",
// "struct Layer with 3 elements".
struct RecordInfo {
  std::string_view name;
  std::size_t field_count = 0;
};

class Reader {
 public:
  virtual ~Reader() = default;

  // Scalars. `expected` names the expectation in a type or range error
  // ("i32", "u32", "u64").
  virtual support::Status read_text(std::string& out) = 0;
  virtual support::Status read_bool(bool& out) = 0;
  virtual support::Status read_signed(std::int64_t& out, std::int64_t min, std::int64_t max,
                                      std::string_view expected) = 0;
  virtual support::Status read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) = 0;
  // A generic value of any shape; objects end up ordered by key bytes.
  virtual support::Status read_any(nlohmann::json& out) = 0;
  // Consumes the value and returns true when it is a null (JSON null, a YAML
  // null form); leaves any other value in place and returns false.
  virtual support::Result<bool> read_null() = 0;
  // Consumes a value of any shape (an unknown key's value); it must still be
  // well-formed.
  virtual support::Status skip() = 0;

  // Containers.
  virtual support::Status begin_list() = 0;
  virtual support::Result<bool> next_element() = 0;
  virtual support::Status begin_map() = 0;
  virtual support::Result<bool> next_entry(std::string& key) = 0;
  virtual support::Result<RecordForm> begin_record(const RecordInfo& record) = 0;
  // Map form only; array-form records use next_element.
  virtual support::Result<bool> next_field(std::string& key) = 0;
  virtual void end() = 0;

  // Errors placed where the record being read stands (JSON: the repeated key,
  // or just after the record's closing bracket; YAML: the record's mapping
  // with its path).
  virtual support::Error duplicate_field(std::string_view key) = 0;
  virtual support::Error missing_field(std::string_view key) = 0;
  virtual support::Error invalid_length(std::size_t position, const RecordInfo& record) = 0;
  // An array-form record holds more values than it has fields; placed on the
  // first surplus element, which next_element has just moved to.
  virtual support::Error trailing_element() = 0;
  // For hand-written readers that reject a well-typed value: placed at the
  // value read last (JSON: just after it; YAML: its path and start).
  virtual support::Error value_error(std::string_view message) = 0;
};

}  // namespace quillbarrow::codec
