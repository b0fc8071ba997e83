// Release descriptions and signature texts come from the network: reading them must never crash,
// whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/json_value.h"
#include "updater/minisign.h"
#include "updater/release_description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto value = korvo::json::parse_json_value(text)) {
    (void)korvo::updater::read_release_description(*value);
  }
  (void)korvo::updater::decode_minisign_signature(text);
  (void)korvo::updater::decode_minisign_public_key(text);
  return 0;
}
