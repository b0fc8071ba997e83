/*
 * Fills a buffer from getrandom(2) in a loop, resuming after interrupted calls and partial fills,
 * and ends the program on any other failure.
 */
#include "crypto/random.h"

#include <sys/random.h>

#include <cerrno>

#include "base/os_error.h"
#include "crypto/fatal_error.h"

namespace korvo {

void fill_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // Flags 0 reads the urandom source and blocks until it is initialized; n may be less than
    // asked, which the loop absorbs.
    const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fatal_crypto_error("the system random generator failed: " + last_os_error().text());
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace korvo
