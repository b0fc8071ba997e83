#include "base/big_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace korvo {

void reserve_big_buffer(Bytes& buffer, std::size_t size) {
  buffer.reserve(size);
  if (size < kBigBufferThreshold) return;
  // Only whole 2 MiB pages inside the allocation can be huge; nothing has touched them yet.
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + buffer.capacity()) & ~(kHuge - 1);
  if (last > first) {
    // Advice only: a kernel without huge pages refuses it and the buffer works as it is.
    (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
}

}  // namespace korvo
