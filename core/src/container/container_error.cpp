/*
 * Turns a ContainerError into its user-facing text by taking the template for its kind from a
 * table ordered like the enum, then filling the one placeholder from whichever field that kind
 * carries. Equality compares that text and the kind, and a crypto-layer AeadError maps onto either
 * Crypto or AeadFailed.
 */
#include "container/container_error.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace korvo {
namespace {

// One template per variant, in the variant order.
constexpr std::array<std::string_view, 25> kTemplates = {
    "fileKey must be exactly 32 bytes",
    "bad input: {}",
    "truncated .korvo container",
    "trailing bytes after last chunk",
    "invalid .korvo magic",
    "unsupported .korvo version: {}",
    "reserved outer header flags must be zero",
    "invalid header: {}",
    "chunk count out of range or inconsistent",
    "inner header authentication failed",
    "chunk {} frame size invalid",
    "chunk {} index mismatch",
    "chunk {} nonce mismatch",
    "chunk {} ciphertext hash mismatch",
    "chunk {} AES-GCM authentication failed",
    "decompression exceeded safety limit (zip bomb?)",
    "decompression failed: {}",
    "chunk {} decoded size mismatch",
    "reassembled file does not match fileRootHash",
    "file too large: {}",
    "AES-GCM authentication failed",
    "crypto error: {}",
    "network error: {}",
    "chunk {} corrupted on server (410)",
    "I/O error: {}",
};

}  // namespace

bool ContainerError::operator==(const ContainerError& other) const {
  // Fields that a kind does not render are ignored: of(Truncated) and a Truncated error carrying a
  // stray detail give the same text, so they compare equal.
  return container_error_text(*this) == container_error_text(other) && kind == other.kind;
}

std::string container_error_text(const ContainerError& error) {
  // The cast relies on the table holding exactly one entry per kind, in enum order; BadKeyLength
  // (0) reads the first template.
  const std::string_view tmpl = kTemplates[static_cast<std::size_t>(error.kind)];
  using K = ContainerErrorKind;
  switch (error.kind) {
    case K::BadInput:
    case K::InvalidHeader:
    case K::DecompressionFailed:
    case K::FileTooLarge:
    case K::Crypto:
    case K::Network:
      // fmt::runtime is needed because the template is not a compile-time string; the detail goes
      // in as an argument, so any braces inside it are printed literally.
      return fmt::format(fmt::runtime(tmpl), error.detail);
    case K::FrameSizeInvalid:
    case K::IndexMismatch:
    case K::NonceMismatch:
    case K::CiphertextHashMismatch:
    case K::ChunkAuthFailed:
    case K::DecodedSizeMismatch:
    case K::ChunkGone:
      return fmt::format(fmt::runtime(tmpl), error.chunk);
    case K::UnsupportedVersion:
      return fmt::format(fmt::runtime(tmpl), error.version);
    case K::Io:
      return fmt::format(fmt::runtime(tmpl), error.io.text());
    // Kinds with no placeholder return their template unchanged.
    default:
      return std::string(tmpl);
  }
}

ContainerError container_error_from(AeadError error) {
  switch (error) {
    case AeadError::kSealFailed:
      return ContainerError::with_detail(ContainerErrorKind::Crypto, "AES-GCM encrypt failed");
    case AeadError::kOpenFailed:
      // Any value other than kSealFailed ends at the AeadFailed return below.
      break;
  }
  return ContainerError::of(ContainerErrorKind::AeadFailed);
}

}  // namespace korvo
