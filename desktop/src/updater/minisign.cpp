/*
 * Decodes minisign public-key and signature files, each given as the Base64 of the whole file, and
 * verifies a prehashed signature against a BLAKE2b-512 digest. Both decoders unwrap the outer
 * Base64, split the result into lines and check the comment prefixes by line position. They then
 * decode fixed-size binary lines and cut them at fixed offsets: two algorithm bytes, eight key-id
 * bytes, then the key or signature. Verification runs two Ed25519 checks, first over the digest,
 * then over the signature bytes followed by the trusted comment.
 */
#include "updater/minisign.h"

#include <algorithm>
#include <vector>

#include "base/base64.h"
#include "crypto/ed25519_strict.h"

namespace korvo::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kEd25519 = "Ed";
constexpr std::string_view kEd25519Prehashed = "ED";

// The lines of a text, each without its line feed and a carriage return before it.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // An empty text gives no lines, and a final line feed adds no empty line after it; empty lines
  // in between are kept, so line positions match the file.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Only one carriage return is dropped, so CRLF files split the same as LF files.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Standard Base64 decoding of exactly `size` bytes.
Result<Bytes, MinisignError> decode_exact(std::string_view text, std::size_t size) {
  // Blanks and tabs around the line are trimmed first; a wrong decoded size, such as 41 bytes for
  // the 42-byte key line, counts as an encoding error.
  auto bytes = base64_decode(trimmed(text));
  if (!bytes || bytes->size() != size) return make_unexpected(MinisignError::kInvalidEncoding);
  return std::move(*bytes);
}

// The file inside the configuration's or the release's Base64 text.
Result<std::vector<std::string>, MinisignError> file_lines(std::string_view base64_file) {
  auto file = base64_decode(trimmed(base64_file));
  if (!file) return make_unexpected(MinisignError::kInvalidEncoding);
  std::vector<std::string> lines;
  // The lines are copied into owned strings because the views point into the decoded buffer, which
  // is destroyed when this function returns.
  for (std::string_view line : lines_of(as_text(*file))) lines.emplace_back(line);
  return lines;
}

// Callers pass only buffers already checked to hold 42 or 74 bytes, so the first two bytes exist.
std::string_view algorithm_of(const Bytes& bytes) { return as_text(ByteView(bytes).first(2)); }

}  // namespace

std::string_view minisign_error_text(MinisignError error) {
  switch (error) {
    case MinisignError::kInvalidEncoding:
      return "Invalid encoding in minisign data";
    case MinisignError::kUnexpectedAlgorithm:
      return "Unexpected signature algorithm";
    case MinisignError::kUnsupportedAlgorithm:
      return "This signature algorithm is not supported by this implementation";
    case MinisignError::kUnsupportedLegacyMode:
      return "StreamVerifier only supports non-legacy mode signatures";
    case MinisignError::kUnexpectedKeyId:
      return "The signature was created with a different key than the one provided";
    case MinisignError::kInvalidSignature:
      return "The signature verification failed";
  }
  return {};
}

Result<MinisignPublicKey, MinisignError> decode_minisign_public_key(std::string_view base64_file) {
  KORVO_ASSIGN_OR_RETURN(const std::vector<std::string> lines, file_lines(base64_file));
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return make_unexpected(MinisignError::kInvalidEncoding);
  }
  // algorithm (2) | key id (8) | public key (32)
  KORVO_ASSIGN_OR_RETURN(const Bytes bytes, decode_exact(lines[1], 42));
  if (algorithm_of(bytes) != kEd25519) return make_unexpected(MinisignError::kUnexpectedAlgorithm);
  MinisignPublicKey key;
  // The offsets follow the layout: bytes 2 to 9 are the key id and bytes 10 to 41 the key.
  std::copy_n(bytes.begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes.begin() + 10, 32, key.key.begin());
  return key;
}

Result<MinisignSignature, MinisignError> decode_minisign_signature(std::string_view base64_file) {
  KORVO_ASSIGN_OR_RETURN(const std::vector<std::string> lines, file_lines(base64_file));
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return make_unexpected(MinisignError::kInvalidEncoding);
  }
  // algorithm (2) | key id (8) | signature (64)
  KORVO_ASSIGN_OR_RETURN(const Bytes bytes, decode_exact(lines[1], 74));
  // Both binary lines are decoded before the algorithm is checked, so a bad global line gives
  // kInvalidEncoding even when the algorithm is unknown.
  KORVO_ASSIGN_OR_RETURN(const Bytes global, decode_exact(lines[3], 64));
  const std::string_view algorithm = algorithm_of(bytes);
  if (algorithm != kEd25519 && algorithm != kEd25519Prehashed) {
    return make_unexpected(MinisignError::kUnsupportedAlgorithm);
  }
  MinisignSignature signature;
  // The legacy "Ed" form still decodes, with prehashed set to false; only verification refuses it.
  signature.prehashed = algorithm == kEd25519Prehashed;
  std::copy_n(bytes.begin() + 2, 8, signature.key_id.begin());
  std::copy_n(bytes.begin() + 10, 64, signature.signature.begin());
  // Everything after the prefix is kept, including blanks, because these exact bytes are what the
  // global signature covers.
  signature.trusted_comment = lines[2].substr(kTrustedPrefix.size());
  std::copy(global.begin(), global.end(), signature.global_signature.begin());
  return signature;
}

Result<void, MinisignError> verify_minisign_prehashed(const MinisignPublicKey& key,
                                                      const MinisignSignature& signature,
                                                      const Blake2b512Digest& package_digest) {
  // The order of checks decides the reported error: a legacy signature gives
  // kUnsupportedLegacyMode even when its key id also differs.
  if (!signature.prehashed) return make_unexpected(MinisignError::kUnsupportedLegacyMode);
  if (signature.key_id != key.key_id) return make_unexpected(MinisignError::kUnexpectedKeyId);
  if (!ed25519_verify_strict(key.key, package_digest, signature.signature)) {
    return make_unexpected(MinisignError::kInvalidSignature);
  }
  // The trusted comment is signed together with the package's signature.
  Bytes signed_comment(signature.signature.begin(), signature.signature.end());
  const ByteView comment = as_bytes(signature.trusted_comment);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (!ed25519_verify_strict(key.key, signed_comment, signature.global_signature)) {
    return make_unexpected(MinisignError::kInvalidSignature);
  }
  return {};
}

}  // namespace korvo::updater
