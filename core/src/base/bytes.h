// Byte strings and big-endian integer helpers shared by the binary formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvo {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Reinterprets the same memory with no copy, so the text must outlive the returned view; as_text
// below is its inverse.
inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view as_text(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Most significant byte first: 0x0A0B0C0D is stored as 0A 0B 0C 0D. `out` must have four writable
// bytes.
inline void put_be32(std::uint8_t* out, std::uint32_t v) {
  out[0] = static_cast<std::uint8_t>(v >> 24);
  out[1] = static_cast<std::uint8_t>(v >> 16);
  out[2] = static_cast<std::uint8_t>(v >> 8);
  out[3] = static_cast<std::uint8_t>(v);
}
inline void put_be64(std::uint8_t* out, std::uint64_t v) {
  put_be32(out, static_cast<std::uint32_t>(v >> 32));
  put_be32(out + 4, static_cast<std::uint32_t>(v));
}
// Each byte is widened to 32 bits before shifting, so in[0] << 24 stays unsigned instead of
// reaching the sign bit of an int.
inline std::uint32_t get_be32(const std::uint8_t* in) {
  return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) |
         std::uint32_t{in[3]};
}
inline std::uint64_t get_be64(const std::uint8_t* in) {
  return (std::uint64_t{get_be32(in)} << 32) | get_be32(in + 4);
}

}  // namespace korvo
