// SHA-256 (FIPS 180-4): incremental hashing for streams, one-shot hashing, and the lowercase hex
// text of a digest.
//
// A Sha256 object is owned by one user at a time (not shared between threads without a lock); the
// free functions are pure and run on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/bytes.h"
#include "crypto/openssl_ptr.h"

namespace korvo {

inline constexpr std::size_t kSha256Size = 32;
using Sha256Digest = std::array<std::uint8_t, kSha256Size>;

// A running SHA-256. Feed it with update() and take the digest with finish(), after which it starts
// over, empty, and can be used again.
class Sha256 {
 public:
  Sha256();
  Sha256(Sha256&&) noexcept = default;
  Sha256& operator=(Sha256&&) noexcept = default;

  void update(ByteView bytes);
  Sha256Digest finish();

 private:
  void restart();

  OpenSslPtr<EVP_MD_CTX> ctx_;
};

Sha256Digest sha256(ByteView bytes);

// The 32 bytes as 64 characters from "0123456789abcdef", high half of each byte first.
std::string hex32(std::span<const std::uint8_t, kSha256Size> digest);

// hex32(sha256(bytes)).
std::string sha256_hex(ByteView bytes);

}  // namespace korvo
