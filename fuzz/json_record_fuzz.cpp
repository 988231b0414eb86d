// Reads any bytes as a configuration-shaped record from JSON; what reads must
// write and read back equal in both JSON layouts.

#include <cstdlib>
#include <string_view>

#include "codec/codec.h"
#include "codec/test_records.h"

using namespace quillbarrow::codec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = read_json<testing::ConfigFile>(text);
  if (config) {
    auto pretty = read_json<testing::ConfigFile>(write_json_pretty(*config));
    auto compact = read_json<testing::ConfigFile>(write_json_compact(*config));
    if (!pretty || !compact || *pretty != *config || *compact != *config) std::abort();
  } else if (config.error().message.empty()) {
    std::abort();
  }
  auto location = read_json<testing::SourceLocation>(text);
  if (location && *read_json<testing::SourceLocation>(write_json_compact(*location)) != *location) std::abort();
  return 0;
}
