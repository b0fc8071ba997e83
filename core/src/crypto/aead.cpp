/*
 * Implements AES-256-GCM sealing and opening on OpenSSL's EVP interface. The public functions
 * check lengths and buffer sizes first, then hand off to seal or open. Each of these builds a
 * fresh cipher context per call, feeds the associated data and then the payload through
 * for_each_piece, and finishes with the tag. The cipher object is fetched once and shared by every
 * call; contexts are never shared between calls.
 */
#include "crypto/aead.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cassert>
#include <climits>

#include "base/secret_key.h"
#include "crypto/fatal_error.h"
#include "crypto/openssl_ptr.h"

namespace korvo {
namespace {

// OpenSSL takes lengths as int; longer inputs go through in pieces of this size.
constexpr std::size_t kPiece = std::size_t{1} << 30;

// Fetched once: an implicit fetch on every init takes a lock on a store shared by all threads.
const EVP_CIPHER* aes_256_gcm() {
  // A function-local static is initialised exactly once, even with concurrent first callers; the
  // fetched cipher is never freed and lives for the process.
  static EVP_CIPHER* const cipher = [] {
    EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    if (fetched == nullptr) fatal_crypto_error("AES-256-GCM is not available");
    return fetched;
  }();
  return cipher;
}

// Runs `update` over `in` piece by piece, writing to `out` (null for associated data).
template <typename Update>
bool for_each_piece(ByteView in, std::uint8_t* out, Update update) {
  // With kPiece at 2^30, a plaintext at kAeadMaxPlaintext (2^36 bytes) takes 64 update calls, and
  // each piece fits the int cast.
  for (std::size_t done = 0; done < in.size();) {
    const std::size_t n = std::min(kPiece, in.size() - done);
    // The count is not read: GCM writes as many bytes as each update takes in, so the output
    // offset simply follows `done`.
    int written = 0;
    // A null output pointer makes OpenSSL take the bytes as associated data.
    if (update(out == nullptr ? nullptr : out + done, &written, in.data() + done,
               static_cast<int>(n)) != 1) {
      return false;
    }
    done += n;
  }
  return true;
}

bool seal(AeadKey key, NonceView nonce, ByteView aad, ByteView plaintext, std::uint8_t* out) {
  OpenSslPtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  const auto update = [&](std::uint8_t* o, int* written, const std::uint8_t* i, int n) {
    return EVP_EncryptUpdate(ctx.get(), o, written, i, n);
  };
  int final_written = 0;
  // Associated data has to go in before any plaintext. The tag can only be read after
  // EncryptFinal, which writes no bytes in GCM, so the tag lands at out + plaintext.size(), right
  // after the ciphertext.
  return EVP_EncryptInit_ex2(ctx.get(), aes_256_gcm(), key.data(), nonce.data(), nullptr) == 1 &&
         for_each_piece(aad, nullptr, update) && for_each_piece(plaintext, out, update) &&
         EVP_EncryptFinal_ex(ctx.get(), out + plaintext.size(), &final_written) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kAeadTagSize),
                             out + plaintext.size()) == 1;
}

bool open(AeadKey key, NonceView nonce, ByteView aad, ByteView sealed, std::uint8_t* out) {
  // Callers have already checked that sealed.size() is at least 16, so this subtraction cannot
  // wrap.
  const ByteView ciphertext = sealed.first(sealed.size() - kAeadTagSize);
  // The tag is copied out first: `out` may start where `sealed` does.
  std::array<std::uint8_t, kAeadTagSize> tag;
  std::copy(sealed.end() - kAeadTagSize, sealed.end(), tag.begin());

  OpenSslPtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  const auto update = [&](std::uint8_t* o, int* written, const std::uint8_t* i, int n) {
    return EVP_DecryptUpdate(ctx.get(), o, written, i, n);
  };
  int final_written = 0;
  // The expected tag is set before any data. DecryptFinal returns 1 only if the computed tag
  // matches, and that result alone decides success.
  return EVP_DecryptInit_ex2(ctx.get(), aes_256_gcm(), key.data(), nonce.data(), nullptr) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kAeadTagSize),
                             tag.data()) == 1 &&
         for_each_piece(aad, nullptr, update) && for_each_piece(ciphertext, out, update) &&
         EVP_DecryptFinal_ex(ctx.get(), out + ciphertext.size(), &final_written) == 1;
}

}  // namespace

Result<void, AeadError> aead_seal_into(AeadKey key, NonceView nonce, ByteView aad,
                                       ByteView plaintext, std::span<std::uint8_t> out) {
  // Checked before the buffer size and before any byte is read, so an over-long plaintext always
  // gives kSealFailed.
  if (plaintext.size() > kAeadMaxPlaintext) return make_unexpected(AeadError::kSealFailed);
  // Debug builds stop on a wrongly sized buffer; release builds take the check below and fail as
  // kSealFailed.
  assert(out.size() == plaintext.size() + kAeadTagSize);
  if (out.size() != plaintext.size() + kAeadTagSize) return make_unexpected(AeadError::kSealFailed);
  if (!seal(key, nonce, aad, plaintext, out.data())) return make_unexpected(AeadError::kSealFailed);
  return {};
}

Result<Bytes, AeadError> aead_seal(AeadKey key, NonceView nonce, ByteView aad, ByteView plaintext) {
  if (plaintext.size() > kAeadMaxPlaintext) return make_unexpected(AeadError::kSealFailed);
  // The bound is repeated so that an over-long input fails before this allocation of
  // plaintext.size() + 16 bytes.
  Bytes out(plaintext.size() + kAeadTagSize);
  KORVO_RETURN_IF_ERROR(aead_seal_into(key, nonce, aad, plaintext, out));
  return out;
}

Result<void, AeadError> aead_open_into(AeadKey key, NonceView nonce, ByteView aad, ByteView sealed,
                                       std::span<std::uint8_t> out) {
  // The upper bound is the plaintext bound plus 32, so it admits every sealed input a seal can
  // produce (plaintext plus a 16-byte tag).
  if (sealed.size() < kAeadTagSize || sealed.size() > kAeadMaxSealed) {
    return make_unexpected(AeadError::kOpenFailed);
  }
  assert(out.size() == sealed.size() - kAeadTagSize);
  if (out.size() != sealed.size() - kAeadTagSize) return make_unexpected(AeadError::kOpenFailed);
  if (!open(key, nonce, aad, sealed, out.data())) {
    // Zeroed here, not inside open, so every failure after the size checks leaves `out` cleared,
    // including a context that could not be created.
    secure_zero(out.data(), out.size());
    return make_unexpected(AeadError::kOpenFailed);
  }
  return {};
}

Result<Bytes, AeadError> aead_open(AeadKey key, NonceView nonce, ByteView aad, ByteView sealed) {
  // Bounds come first: a too-short input never reaches sealed.size() - 16, and a too-long one
  // allocates nothing.
  if (sealed.size() < kAeadTagSize || sealed.size() > kAeadMaxSealed) {
    return make_unexpected(AeadError::kOpenFailed);
  }
  Bytes out(sealed.size() - kAeadTagSize);
  KORVO_RETURN_IF_ERROR(aead_open_into(key, nonce, aad, sealed, out));
  return out;
}

}  // namespace korvo
