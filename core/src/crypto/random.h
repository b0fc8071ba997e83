// The operating system's random generator: getrandom(2).
//
// There is no fallback and no error value: a generator that fails leaves the program without keys,
// so the failure is fatal (a report on standard error, then abort). Any thread.
#pragma once

#include <cstdint>
#include <span>

namespace korvo {

// Fills `out` with random bytes, retrying on EINTR and short reads.
void fill_random(std::span<std::uint8_t> out);

}  // namespace korvo
