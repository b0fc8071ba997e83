// HKDF with SHA-256 (RFC 5869): extract, then expand.
//
// The nonce derivations (nonce.h) are built on this function, so the public vectors that test it
// test them too. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/bytes.h"

namespace korvo {

// The longest output HKDF-SHA256 may produce: 255 blocks of 32 bytes.
inline constexpr std::size_t kHkdfSha256MaxOutput = 255 * 32;

// Fills `out` with the HKDF-SHA256 output for `ikm`, `salt` and `info`. An empty salt stands for
// 32 zero bytes, as RFC 5869 says. Returns false, and writes nothing, when `out` is longer than
// kHkdfSha256MaxOutput.
bool hkdf_sha256_into(ByteView ikm, ByteView salt, ByteView info, std::span<std::uint8_t> out);

// The same, as a new byte string of `size` bytes; nullopt when `size` is too large.
std::optional<Bytes> hkdf_sha256(ByteView ikm, ByteView salt, ByteView info, std::size_t size);

}  // namespace korvo
