/*
 * Reports a fatal message and the oldest queued OpenSSL error to standard error, then flushes and
 * aborts.
 */
#include "crypto/fatal_error.h"

#include <openssl/err.h>

#include <cstdio>
#include <cstdlib>

namespace korvo {

void fatal_crypto_error(std::string_view what) {
  // %.*s prints exactly the view's bytes, so no terminating zero is needed.
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(what.size()), what.data());
  if (const unsigned long code = ERR_get_error(); code != 0) {
    char detail[256];
    ERR_error_string_n(code, detail, sizeof detail);
    std::fprintf(stderr, "fatal: %s\n", detail);
  }
  std::fflush(stderr);
  std::abort();
}

}  // namespace korvo
