// Room for buffers of hundreds of MiB (whole containers and whole plaintexts).
//
// Filling such a buffer costs one page fault per 4 KiB page, which dominates sealing on machines
// where faults are slow; backing it with transparent huge pages makes that one fault per 2 MiB. The
// kernel may decline (then nothing changes). Any thread.
#pragma once

#include <cstddef>

#include "base/bytes.h"

namespace korvo {

// Below this a buffer is reserved as usual.
inline constexpr std::size_t kBigBufferThreshold = std::size_t{8} << 20;

// Reserves room for `size` bytes in the empty `buffer`, asking for huge pages when it is big.
// Throws std::bad_alloc like reserve().
void reserve_big_buffer(Bytes& buffer, std::size_t size);

}  // namespace korvo
