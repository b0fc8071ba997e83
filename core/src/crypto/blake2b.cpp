/*
 * Wraps an OpenSSL digest context for BLAKE2b-512. The algorithm is fetched once into a static
 * that every object shares. The constructor allocates a context and initialises it, update feeds
 * bytes, and finish writes the 64-byte digest and then reinitialises, so the same object can hash
 * the next message. Any OpenSSL failure ends the process through fatal_crypto_error.
 */
#include "crypto/blake2b.h"

#include <openssl/evp.h>

#include "crypto/fatal_error.h"

namespace korvo {
namespace {

// Fetched once: an implicit fetch on every init takes a lock on a store shared by all threads.
const EVP_MD* blake2b512_algorithm() {
  static EVP_MD* const md = [] {
    EVP_MD* fetched = EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr);
    if (fetched == nullptr) fatal_crypto_error("BLAKE2b-512 is not available");
    return fetched;
  }();
  return md;
}

}  // namespace

Blake2b512::Blake2b512() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_) fatal_crypto_error("BLAKE2b-512 context allocation failed");
  restart();
}

void Blake2b512::restart() {
  if (EVP_DigestInit_ex2(ctx_.get(), blake2b512_algorithm(), nullptr) != 1) {
    fatal_crypto_error("BLAKE2b-512 init failed");
  }
}

void Blake2b512::update(ByteView bytes) {
  if (bytes.empty()) return;
  if (EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) != 1) {
    fatal_crypto_error("BLAKE2b-512 update failed");
  }
}

Blake2b512Digest Blake2b512::finish() {
  Blake2b512Digest digest;
  unsigned int written = 0;
  // written must equal 64, or the digest array would be only partly filled.
  if (EVP_DigestFinal_ex(ctx_.get(), digest.data(), &written) != 1 || written != kBlake2b512Size) {
    fatal_crypto_error("BLAKE2b-512 final failed");
  }
  restart();
  return digest;
}

Blake2b512Digest blake2b512(ByteView bytes) {
  Blake2b512 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

}  // namespace korvo
