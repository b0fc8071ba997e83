/*
 * Makes keys from system random bytes and wipes keys held as a FileKey or as a raw 32-byte span.
 */
#include "crypto/file_key.h"

#include "crypto/random.h"

namespace korvo {

FileKey generate_file_key() {
  FileKey key;
  fill_random(key.mutable_bytes());
  return key;
}

void wipe_key(FileKey& key) { key.wipe(); }

void wipe_key(std::span<std::uint8_t, kFileKeySize> key) { secure_zero(key.data(), key.size()); }

}  // namespace korvo
