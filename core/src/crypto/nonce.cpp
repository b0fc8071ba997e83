/*
 * Derives a container's deterministic nonces by running HKDF-SHA256 over the file key with no salt
 * and writing the output straight into a Nonce. The two derivations differ only in their info
 * bytes.
 */
#include "crypto/nonce.h"

#include <algorithm>

#include "crypto/hkdf.h"
#include "crypto/nonce_labels.h"

namespace korvo {

Nonce derive_inner_header_nonce(AeadKey key) {
  Nonce nonce;
  hkdf_sha256_into(key, {}, as_bytes(kInnerHeaderNonceLabel), nonce);
  return nonce;
}

Nonce derive_chunk_nonce(AeadKey key, std::uint32_t index) {
  // info = | chunk label (17) | index, big-endian (4) |
  std::array<std::uint8_t, kChunkNonceLabel.size() + 4> info;
  std::copy(kChunkNonceLabel.begin(), kChunkNonceLabel.end(), info.begin());
  // The index goes right after the 17 label bytes, most significant byte first: 0x01020304 becomes
  // 01 02 03 04, so info is 21 bytes.
  put_be32(info.data() + kChunkNonceLabel.size(), index);
  Nonce nonce;
  hkdf_sha256_into(key, {}, info, nonce);
  return nonce;
}

}  // namespace korvo
