// OuterHeader: the 19 bytes at the start of every container, built and parsed.
//
// build_outer_header is the writer's form (checks only what the writer can get wrong);
// parse_outer_header is the reader's (checks every field's range). Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>

#include "base/bytes.h"
#include "base/result.h"
#include "container/container_error.h"
#include "container/container_format.h"

namespace korvo {

using OuterHeaderBytes = std::array<std::uint8_t, kOuterHeaderSize>;

struct OuterHeader {
  std::array<std::uint8_t, 5> magic{};
  std::uint8_t version = 0;
  std::uint8_t flags = 0;
  std::uint32_t inner_header_length = 0;
  std::uint64_t total_encrypted_size = 0;
  OuterHeaderBytes header_bytes{};  // the 19 bytes as read: associated data of the inner header
  bool gzipped = false;             // flags is 1
};

// "KORVO", 1, flags, innerHeaderLength (32-bit), totalEncryptedSize (64-bit). Checks, in order:
// innerHeaderLength in 30..1,048,576, then totalEncryptedSize at least 32.
Result<OuterHeaderBytes, ContainerError> build_outer_header(std::uint8_t flags,
                                                            std::uint64_t inner_header_length,
                                                            std::uint64_t total_encrypted_size);

// Looks at the first 19 bytes only; more may follow. Checks, in order: length, magic, version,
// flags, innerHeaderLength range, totalEncryptedSize range.
Result<OuterHeader, ContainerError> parse_outer_header(ByteView bytes);

}  // namespace korvo
