// Both decoders on arbitrary text: whatever decodes must re-encode to exactly the input (the
// decoders accept only canonical text), and the input as bytes must survive encode then decode.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "base/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ByteView bytes(data, size);

  if (auto decoded = base64_decode(text)) {
    if (base64_encode(*decoded) != text) std::abort();
  }
  if (auto decoded = base64url_decode(text)) {
    if (base64url_encode(*decoded) != text) std::abort();
  }

  auto padded = base64_decode(base64_encode(bytes));
  if (!padded || !std::equal(padded->begin(), padded->end(), bytes.begin(), bytes.end())) {
    std::abort();
  }
  auto url = base64url_decode(base64url_encode(bytes));
  if (!url || !std::equal(url->begin(), url->end(), bytes.begin(), bytes.end())) std::abort();
  return 0;
}
