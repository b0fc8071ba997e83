/*
 * Turns the text form of a file key into a SecretKey: it trims, decodes base64url and checks for
 * exactly kSecretKeySize bytes. The temporary decoded bytes are wiped both on the wrong-length
 * path and after they are copied into the key.
 */
#include "keystore/file_key_text.h"

#include "base/base64.h"
#include "base/utf8.h"
#include "container/container_error.h"

namespace korvo::keystore {

Result<SecretKey, std::string> parse_key_b64url(std::string_view text) {
  auto decoded = base64url_decode(trim_white_space(text));
  if (!decoded) return make_unexpected(std::string(kInvalidKeyText));
  Bytes bytes = std::move(*decoded);
  if (bytes.size() != kSecretKeySize) {
    secure_zero(bytes.data(), bytes.size());
    return make_unexpected(
        container_error_text(ContainerError::of(ContainerErrorKind::BadKeyLength)));
  }
  SecretKey key(std::span<const std::uint8_t, kSecretKeySize>(bytes.data(), kSecretKeySize));
  secure_zero(bytes.data(), bytes.size());
  return key;
}

}  // namespace korvo::keystore
