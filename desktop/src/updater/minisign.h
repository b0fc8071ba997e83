// minisign signatures of update packages, verified with the project's strict Ed25519 and OpenSSL's
// BLAKE2b-512.
//
// The configuration holds the Base64 text of a minisign public-key file; a release holds the Base64
// text of a minisign signature file. Inside them:
//
//   public-key file   untrusted comment: <text>
//                     base64( "Ed" | key id (8) | Ed25519 public key (32) )
//   signature file    untrusted comment: <text>
//                     base64( "ED" | key id (8) | Ed25519 signature of BLAKE2b-512(package) (64) )
//                     trusted comment: <text>
//                     base64( Ed25519 signature of (the signature above | trusted comment) (64) )
//
// "ED" marks the prehashed form, the only one verified here: a package is hashed while it streams
// to disk and never held whole, so the legacy form "Ed" (a signature over the whole package) is
// refused. Both the package's signature and the global signature over the trusted comment must
// verify.
//
// Pure functions of plain values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "crypto/blake2b.h"

namespace korvo::updater {

enum class MinisignError {
  kInvalidEncoding,        // "Invalid encoding in minisign data"
  kUnexpectedAlgorithm,    // "Unexpected signature algorithm"
  kUnsupportedAlgorithm,   // "This signature algorithm is not supported by this implementation"
  kUnsupportedLegacyMode,  // "StreamVerifier only supports non-legacy mode signatures"
  kUnexpectedKeyId,        // "The signature was created with a different key than the one provided"
  kInvalidSignature,       // "The signature verification failed"
};

std::string_view minisign_error_text(MinisignError error);

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED"; false for the legacy "Ed"
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// From the Base64 text of a public-key file. A key of another algorithm than Ed25519 is
// kUnexpectedAlgorithm; anything malformed is kInvalidEncoding.
Result<MinisignPublicKey, MinisignError> decode_minisign_public_key(std::string_view base64_file);

// From the Base64 text of a signature file. An algorithm other than "ED" and "Ed" is
// kUnsupportedAlgorithm; anything malformed is kInvalidEncoding.
Result<MinisignSignature, MinisignError> decode_minisign_signature(std::string_view base64_file);

// Checks, in order: the prehashed form, the key id, the signature of `package_digest`, the global
// signature.
Result<void, MinisignError> verify_minisign_prehashed(const MinisignPublicKey& key,
                                                      const MinisignSignature& signature,
                                                      const Blake2b512Digest& package_digest);

}  // namespace korvo::updater
