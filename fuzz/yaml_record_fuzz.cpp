// Reads any bytes as a configuration-shaped record from YAML; what reads must
// write as YAML and read back equal.

#include <cstdlib>
#include <string_view>

#include "codec/codec.h"
#include "codec/test_records.h"

using namespace quillbarrow::codec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = read_yaml<testing::ConfigFile>(text);
  if (config) {
    auto back = read_yaml<testing::ConfigFile>(write_yaml(*config));
    if (!back || *back != *config) std::abort();
  } else if (config.error().message.empty()) {
    std::abort();
  }
  (void)read_yaml<testing::PnpmWorkspace>(text, YamlOptions{.require_document = true});
  return 0;
}
