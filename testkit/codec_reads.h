#pragma once
// What a text reads as through the record codec, in the form record tests
// compare: the record written back as compact JSON, or the reader's message.
//
//   const ReadCase cases[] = {{from_json<Layer>, R"({"name": "core"})", R"({"name":"core"})"}};
//   for (const ReadCase& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;

#include <string>
#include <string_view>

#include "codec/codec.h"

namespace quillbarrow::testkit {

template <typename T>
std::string from_json(std::string_view text) {
  auto read = codec::read_json<T>(text);
  return read ? codec::write_json_compact(*read) : read.error().message;
}

template <typename T>
std::string from_yaml(std::string_view text) {
  auto read = codec::read_yaml<T>(text);
  return read ? codec::write_json_compact(*read) : read.error().message;
}

// One row of a table of reads.
struct ReadCase {
  std::string (*read)(std::string_view);
  std::string_view input;
  std::string_view expected;
};

}  // namespace quillbarrow::testkit
