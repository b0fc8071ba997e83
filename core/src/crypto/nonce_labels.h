// The two HKDF labels from which container nonces are derived.
//
// FILE-FORMAT CONSTANTS: every container ever written depends on these exact bytes. Changing either
// one makes every existing .korvo file unreadable. Never change them; a new label means a new
// container version.
#pragma once

#include <string_view>

namespace korvo {

// HKDF info of the inner header's nonce: 24 ASCII bytes.
inline constexpr std::string_view kInnerHeaderNonceLabel = "korvo-v1 inner header iv";
// HKDF info prefix of chunk i's nonce: 17 ASCII bytes, followed by i as 4 big-endian bytes.
inline constexpr std::string_view kChunkNonceLabel = "korvo-v1 chunk iv";

static_assert(kInnerHeaderNonceLabel.size() == 24);
static_assert(kChunkNonceLabel.size() == 17);

}  // namespace korvo
