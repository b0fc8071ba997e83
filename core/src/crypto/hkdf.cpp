/*
 * Implements HKDF-SHA256 on OpenSSL's HMAC. hmac_sha256 runs one HMAC over a list of parts, using
 * a MAC algorithm fetched once. hkdf_sha256_into derives the PRK from the salt and IKM, then
 * chains HMAC blocks under the PRK into the output. hkdf_sha256 allocates the buffer and calls it.
 * HMAC failures abort the process; only an oversized output is reported back.
 */
#include "crypto/hkdf.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

#include "base/secret_key.h"
#include "crypto/fatal_error.h"
#include "crypto/openssl_ptr.h"

namespace korvo {
namespace {

constexpr std::size_t kHashSize = 32;

// Fetched once: looking the algorithm up again for every message costs a lock on a shared store.
EVP_MAC* hmac_algorithm() {
  static EVP_MAC* const mac = [] {
    EVP_MAC* fetched = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
    if (fetched == nullptr) fatal_crypto_error("HMAC is not available");
    return fetched;
  }();
  return mac;
}

// HMAC-SHA256 under `key` of the concatenation of `parts`, into `out`.
void hmac_sha256(ByteView key, std::initializer_list<ByteView> parts, std::uint8_t* out) {
  // Each call gets a fresh context; out must have room for 32 bytes.
  OpenSslPtr<EVP_MAC_CTX> ctx(EVP_MAC_CTX_new(hmac_algorithm()));
  // A writable array because OSSL_PARAM takes a non-const char pointer; the size 0 lets OpenSSL
  // take the string's length itself.
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_end(),
  };
  // After a failed step, later updates are skipped and the single check below aborts; empty parts
  // such as T(0) are skipped too.
  bool ok = ctx != nullptr && EVP_MAC_init(ctx.get(), key.data(), key.size(), params) == 1;
  for (const ByteView part : parts) {
    if (ok && !part.empty()) ok = EVP_MAC_update(ctx.get(), part.data(), part.size()) == 1;
  }
  std::size_t written = 0;
  if (!ok || EVP_MAC_final(ctx.get(), out, &written, kHashSize) != 1 || written != kHashSize) {
    fatal_crypto_error("HMAC-SHA256 failed");
  }
}

}  // namespace

bool hkdf_sha256_into(ByteView ikm, ByteView salt, ByteView info, std::span<std::uint8_t> out) {
  if (out.size() > kHkdfSha256MaxOutput) return false;

  // Extract: PRK = HMAC(salt, IKM).
  const std::array<std::uint8_t, kHashSize> zero_salt{};
  std::array<std::uint8_t, kHashSize> prk;
  hmac_sha256(salt.empty() ? ByteView(zero_salt) : salt, {ikm}, prk.data());

  // Expand: T(i) = HMAC(PRK, T(i-1) | info | i), output = T(1) | T(2) | ... cut to length.
  std::array<std::uint8_t, kHashSize> block;
  std::size_t done = 0;
  // counter runs from 1 to at most 255, since the limit of 8160 bytes is 255 blocks of 32, so the
  // uint8_t never wraps. For 40 bytes, block 1 supplies 32 and block 2 supplies the first 8 of its
  // 32.
  for (std::uint8_t counter = 1; done < out.size(); ++counter) {
    const ByteView previous = counter == 1 ? ByteView() : ByteView(block);
    hmac_sha256(prk, {previous, info, ByteView(&counter, 1)}, block.data());
    const std::size_t take = std::min(kHashSize, out.size() - done);
    std::memcpy(out.data() + done, block.data(), take);
    done += take;
  }
  // The PRK and the last block are key material and are zeroed before returning.
  secure_zero(prk.data(), prk.size());
  secure_zero(block.data(), block.size());
  return true;
}

std::optional<Bytes> hkdf_sha256(ByteView ikm, ByteView salt, ByteView info, std::size_t size) {
  if (size > kHkdfSha256MaxOutput) return std::nullopt;
  Bytes out(size);
  hkdf_sha256_into(ikm, salt, info, out);
  return out;
}

}  // namespace korvo
