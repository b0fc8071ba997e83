// The end of the process when a cryptographic primitive that cannot fail in practice does fail
// (the system random generator, or OpenSSL refusing a fixed, valid operation).
//
// Carrying on without a key or a digest would be worse than stopping: the report goes to
// standard error and the process aborts. Any thread.
#pragma once

#include <string_view>

namespace korvo {

// Writes "fatal: {what}" (with OpenSSL's pending error, when there is one) to standard error and
// aborts.
[[noreturn]] void fatal_crypto_error(std::string_view what);

}  // namespace korvo
