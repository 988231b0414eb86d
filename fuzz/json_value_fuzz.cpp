// Reads any bytes as a generic JSON value (a manifest); what reads must dump
// and read back equal, and must also survive the YAML writer.

#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "codec/codec.h"

using namespace quillbarrow::codec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = read_json_value(text);
  if (!value) return 0;
  auto back = read_json_value(dump_json_compact(*value));
  if (!back || *back != *value) std::abort();
  (void)write_yaml(*value);
  return 0;
}
