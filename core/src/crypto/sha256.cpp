/*
 * Hashes with OpenSSL's EVP digest interface, using one SHA-256 implementation fetched on first
 * use and shared by every Sha256 object and the one-shot function. A Sha256 keeps its context
 * initialized at all times: the constructor and finish() both call restart(), so update() can be
 * called at once and an object can be reused after finish(). Every OpenSSL failure is fatal
 * instead of returned.
 */
#include "crypto/sha256.h"

#include <openssl/evp.h>

#include "crypto/fatal_error.h"

namespace korvo {
namespace {

// Fetched once: an implicit fetch on every init takes a lock on a store shared by all threads.
const EVP_MD* sha256_algorithm() {
  // A function-local static is initialized once even when threads race for it; the fetched
  // algorithm is never freed.
  static EVP_MD* const md = [] {
    EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (fetched == nullptr) fatal_crypto_error("SHA-256 is not available");
    return fetched;
  }();
  return md;
}

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_) fatal_crypto_error("SHA-256 context allocation failed");
  restart();
}

void Sha256::restart() {
  if (EVP_DigestInit_ex2(ctx_.get(), sha256_algorithm(), nullptr) != 1) {
    fatal_crypto_error("SHA-256 init failed");
  }
}

void Sha256::update(ByteView bytes) {
  // Empty input leaves the digest state unchanged, so OpenSSL is not called.
  if (bytes.empty()) return;
  if (EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) != 1) {
    fatal_crypto_error("SHA-256 update failed");
  }
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest;
  unsigned int written = 0;
  // The written length is checked too, so a digest is never returned partly filled.
  if (EVP_DigestFinal_ex(ctx_.get(), digest.data(), &written) != 1 || written != kSha256Size) {
    fatal_crypto_error("SHA-256 final failed");
  }
  restart();
  return digest;
}

Sha256Digest sha256(ByteView bytes) {
  Sha256Digest digest;
  unsigned int written = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &written, sha256_algorithm(),
                 nullptr) != 1 ||
      written != kSha256Size) {
    fatal_crypto_error("SHA-256 failed");
  }
  return digest;
}

std::string hex32(std::span<const std::uint8_t, kSha256Size> digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Each byte becomes two characters: 0xAB gives "ab", 0x0F gives "0f".
  std::string text(2 * kSha256Size, '\0');
  for (std::size_t i = 0; i < kSha256Size; ++i) {
    text[2 * i] = kDigits[digest[i] >> 4];
    text[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  return text;
}

std::string sha256_hex(ByteView bytes) { return hex32(sha256(bytes)); }

}  // namespace korvo
