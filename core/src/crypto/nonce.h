// The deterministic nonces of a container, derived from its file key.
//
//   inner header: HKDF-SHA256(ikm = key, salt = none, info = inner-header label)[0..12)
//   chunk i:      HKDF-SHA256(ikm = key, salt = none, info = chunk label | be32(i))[0..12)
//
// No salt means 32 zero bytes in the extract step. Nonces are never random: the reader derives them
// again and compares them with the stored ones. The labels are in nonce_labels.h. Pure; cannot
// fail; any thread.
#pragma once

#include <cstdint>

#include "crypto/aead.h"

namespace korvo {

Nonce derive_inner_header_nonce(AeadKey key);
Nonce derive_chunk_nonce(AeadKey key, std::uint32_t index);

}  // namespace korvo
