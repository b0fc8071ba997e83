#include "crypto/constant_time.h"

#include <openssl/crypto.h>

namespace korvo {

bool constant_time_equal(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  // CRYPTO_memcmp ORs the XOR of every pair over the whole length, out of the optimiser's reach.
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  return constant_time_equal(as_bytes(a), as_bytes(b));
}

}  // namespace korvo
