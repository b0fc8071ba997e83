// Strict Ed25519 signature verification.
//
// OpenSSL's own Ed25519 verification takes public keys and R values of small order and the
// non-canonical key encoding y = p + 1. The checks here close those gaps: points are decoded as
// RFC 8032 says, refusing y >= p, x = 0 with the sign bit set and y values that are not on the
// curve; keys and R values whose order divides 8 are refused; then OpenSSL checks S < L and the
// cofactorless equation, comparing R byte for byte.
//
// Pure functions of their arguments; any thread.
#pragma once

#include <cstddef>

#include "base/bytes.h"

namespace korvo {

inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

// True when `encoding` is 32 bytes that decode to a point of the curve under RFC 8032's rules:
// y below p, x = 0 only with a clear sign bit, and (y^2 - 1) / (d y^2 + 1) a square.
bool ed25519_point_decodes(ByteView encoding);

// True when `encoding`, a point that decodes, has an order dividing 8. Only the eight canonical
// encodings of those points decode, so this is a comparison with them.
bool ed25519_is_small_order(ByteView encoding);

// True when `signature` (R followed by S) is a valid Ed25519 signature of `message` under
// `public_key`: the key decodes and is not of small order, S < L, R decodes and is not of small
// order, and the encoding of [S]B - [k]A equals R. Wrong lengths are refused.
bool ed25519_verify_strict(ByteView public_key, ByteView message, ByteView signature);

}  // namespace korvo
