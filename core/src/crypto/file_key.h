// FileKey: the 32-byte AES-256 key of one container, its generation and its wiping.
//
// A FileKey is a SecretKey: it wipes itself when destroyed or moved from, and copies are explicit.
// One key seals exactly one container (the nonces derive from it), so every writer makes a fresh
// one. Any thread.
#pragma once

#include <cstdint>
#include <span>

#include "base/secret_key.h"

namespace korvo {

using FileKey = SecretKey;
inline constexpr std::size_t kFileKeySize = kSecretKeySize;

// 32 bytes from the system random generator. A generator failure ends the process (random.h).
FileKey generate_file_key();

// Overwrites the 32 bytes with zeros by volatile stores that the compiler cannot drop.
void wipe_key(FileKey& key);
void wipe_key(std::span<std::uint8_t, kFileKeySize> key);

}  // namespace korvo
