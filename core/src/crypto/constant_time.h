// Comparison in constant time, for digests and keys that protect data.
//
// The time taken depends only on the lengths, never on where the inputs first differ. Pure; any
// thread.
#pragma once

#include <string_view>

#include "base/bytes.h"

namespace korvo {

// False when the lengths differ (without looking at the bytes); otherwise every pair of bytes is
// XORed, the results ORed together, and the inputs are equal when that is zero.
bool constant_time_equal(std::string_view a, std::string_view b);
bool constant_time_equal(ByteView a, ByteView b);

}  // namespace korvo
