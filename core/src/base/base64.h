// Base64 codecs: standard Base64 with padding (RFC 4648 section 4) and base64url without padding
// (RFC 4648 section 5).
//
// Both decoders are strict: only the 64 symbols of their alphabet (no white space), the unused low
// bits of the last symbol must be zero, and padding must be exactly what the encoder writes
// (present for Base64, absent for base64url). So whatever decodes re-encodes to the same text.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace korvo {

// Why a decoder refused its input. `text()` is the reason as it may reach a page.
struct Base64Error {
  enum class Kind : std::uint8_t {
    kInvalidSymbol,      // a byte outside the alphabet, or "=" where it cannot stand
    kInvalidLength,      // 4k+1 symbols: the last group would hold a single symbol
    kInvalidLastSymbol,  // the last symbol carries non-zero unused bits
    kInvalidPadding,     // padding missing (Base64) or present (base64url)
  };

  Kind kind;
  std::uint8_t symbol = 0;  // kInvalidSymbol, kInvalidLastSymbol: the byte value
  std::size_t offset = 0;   // kInvalidSymbol, kInvalidLastSymbol: its zero-based byte offset
  std::size_t length = 0;   // kInvalidLength: the input length

  // "Invalid symbol {}, offset {}.", "Invalid input length: {}", "Invalid last symbol {}, offset
  // {}." or "Invalid padding".
  std::string text() const;

  bool operator==(const Base64Error&) const = default;
};

// Standard alphabet ("+", "/"), padded with "=" to a multiple of four characters.
std::string base64_encode(ByteView bytes);
Result<Bytes, Base64Error> base64_decode(std::string_view text);

// URL-safe alphabet ("-", "_"), never padded.
std::string base64url_encode(ByteView bytes);
Result<Bytes, Base64Error> base64url_decode(std::string_view text);

}  // namespace korvo
