// AeadError: why an AES-GCM seal or open failed (aead.h). The crypto layer's own error; the code
// above it says what the failure means in its own terms (the container maps it to ContainerError).
// Plain value; any thread.
#pragma once

#include <cstdint>

namespace korvo {

enum class AeadError : std::uint8_t {
  kSealFailed,  // the plaintext is over the length bound, or the cipher refused
  kOpenFailed,  // the input is too short or too long, or it does not authenticate
};

}  // namespace korvo
