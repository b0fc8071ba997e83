// ContainerError: the one error type of the container, transfer and vault code.
//
// Twenty-five variants in a fixed order, each with one text template (container_error_text). A
// variant carries nothing, a detail text, a chunk index, the version byte or an OS error, as its
// template needs. Plain value; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "base/os_error.h"
#include "crypto/aead_error.h"

namespace korvo {

enum class ContainerErrorKind : std::uint8_t {
  BadKeyLength,            // 0
  BadInput,                // 1  detail
  Truncated,               // 2
  TrailingBytes,           // 3
  BadMagic,                // 4
  UnsupportedVersion,      // 5  version
  ReservedFlags,           // 6
  InvalidHeader,           // 7  detail
  ChunkCountInvalid,       // 8
  InnerHeaderAuthFailed,   // 9
  FrameSizeInvalid,        // 10 chunk
  IndexMismatch,           // 11 chunk
  NonceMismatch,           // 12 chunk
  CiphertextHashMismatch,  // 13 chunk
  ChunkAuthFailed,         // 14 chunk
  ZipBomb,                 // 15
  DecompressionFailed,     // 16 detail
  DecodedSizeMismatch,     // 17 chunk
  RootHashMismatch,        // 18
  FileTooLarge,            // 19 detail
  AeadFailed,              // 20
  Crypto,                  // 21 detail
  Network,                 // 22 detail
  ChunkGone,               // 23 chunk
  Io,                      // 24 os error
};

struct ContainerError {
  ContainerErrorKind kind;
  std::string
      detail;  // BadInput, InvalidHeader, DecompressionFailed, FileTooLarge, Crypto, Network
  std::uint32_t chunk = 0;   // FrameSizeInvalid .. ChunkAuthFailed, DecodedSizeMismatch, ChunkGone
  std::uint8_t version = 0;  // UnsupportedVersion
  OsError io;                // Io

  static ContainerError of(ContainerErrorKind kind) { return {kind, {}, 0, 0, {}}; }
  static ContainerError with_detail(ContainerErrorKind kind, std::string detail) {
    return {kind, std::move(detail), 0, 0, {}};
  }
  static ContainerError at_chunk(ContainerErrorKind kind, std::uint32_t chunk) {
    return {kind, {}, chunk, 0, {}};
  }
  static ContainerError unsupported_version(std::uint8_t version) {
    return {ContainerErrorKind::UnsupportedVersion, {}, 0, version, {}};
  }
  static ContainerError io_error(OsError error) {
    return {ContainerErrorKind::Io, {}, 0, 0, std::move(error)};
  }
  static ContainerError invalid_header(std::string detail) {
    return with_detail(ContainerErrorKind::InvalidHeader, std::move(detail));
  }

  bool operator==(const ContainerError& other) const;
};

// The variant's template with what it carries put in.
std::string container_error_text(const ContainerError& error);

// What a failed seal or open of the crypto layer is in the container's terms: Crypto "AES-GCM
// encrypt failed" or AeadFailed.
ContainerError container_error_from(AeadError error);

}  // namespace korvo
