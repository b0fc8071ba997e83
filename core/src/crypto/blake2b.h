// BLAKE2b-512 (RFC 7693, unkeyed, 64-byte digest): incremental hashing for streams, as signed
// update packages are hashed while they arrive.
//
// A Blake2b512 object is owned by one user at a time; the free function is pure and runs on any
// thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "crypto/openssl_ptr.h"

namespace korvo {

inline constexpr std::size_t kBlake2b512Size = 64;
using Blake2b512Digest = std::array<std::uint8_t, kBlake2b512Size>;

// A running BLAKE2b-512. Feed it with update() and take the digest with finish(), after which it
// starts over, empty.
class Blake2b512 {
 public:
  Blake2b512();
  Blake2b512(Blake2b512&&) noexcept = default;
  Blake2b512& operator=(Blake2b512&&) noexcept = default;

  void update(ByteView bytes);
  Blake2b512Digest finish();

 private:
  void restart();

  OpenSslPtr<EVP_MD_CTX> ctx_;
};

Blake2b512Digest blake2b512(ByteView bytes);

}  // namespace korvo
