// AES-256-GCM sealing and opening of container parts (12-byte nonce, 16-byte tag after the
// ciphertext).
//
// Sealing fails only on the length bound (kSealFailed); opening fails, for any reason, as
// kOpenFailed, and then gives out no plaintext: OpenSSL writes plaintext before it checks
// the tag, so a failed open zeroes its output. The tag is compared in constant time by OpenSSL.
//
// The *_into forms write into a buffer the caller owns, so a chunk can be sealed straight into its
// frame. Each call builds its own cipher context and frees (and so cleanses) it before returning:
// no key schedule outlives the call. Pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "base/result.h"
#include "crypto/aead_error.h"

namespace korvo {

inline constexpr std::size_t kAeadKeySize = 32;
inline constexpr std::size_t kAeadNonceSize = 12;
inline constexpr std::size_t kAeadTagSize = 16;
// The longest plaintext sealed, and the longest sealed input (ciphertext and tag) opened.
inline constexpr std::uint64_t kAeadMaxPlaintext = std::uint64_t{1} << 36;
inline constexpr std::uint64_t kAeadMaxSealed = kAeadMaxPlaintext + 32;

using AeadKey = std::span<const std::uint8_t, kAeadKeySize>;
using NonceView = std::span<const std::uint8_t, kAeadNonceSize>;
using Nonce = std::array<std::uint8_t, kAeadNonceSize>;

// Seals `plaintext` into `out`, which must be exactly plaintext.size() + 16 bytes long: the
// ciphertext, then the tag. `out` may start at plaintext.data() (sealing in place) but must not
// overlap it otherwise.
Result<void, AeadError> aead_seal_into(AeadKey key, NonceView nonce, ByteView aad,
                                       ByteView plaintext, std::span<std::uint8_t> out);

// Seals into a new buffer of plaintext.size() + 16 bytes.
Result<Bytes, AeadError> aead_seal(AeadKey key, NonceView nonce, ByteView aad, ByteView plaintext);

// Opens `sealed` (ciphertext then tag) into `out`, which must be exactly sealed.size() - 16 bytes
// long (and may start at sealed.data()). On failure `out` is all zeros.
Result<void, AeadError> aead_open_into(AeadKey key, NonceView nonce, ByteView aad, ByteView sealed,
                                       std::span<std::uint8_t> out);

// Opens into a new buffer of sealed.size() - 16 bytes.
Result<Bytes, AeadError> aead_open(AeadKey key, NonceView nonce, ByteView aad, ByteView sealed);

}  // namespace korvo
