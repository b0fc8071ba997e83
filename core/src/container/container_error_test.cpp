/*
 * Pins down the exact text of every ContainerError kind, the mapping from AeadError, and that a
 * detail containing format braces is not treated as a template.
 */
#include "container/container_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace korvo {
namespace {

// Every variant in its fixed order with its full text; the texts reach users and pages as they are.
TEST(ContainerError, EachVariantHasItsText) {
  using K = ContainerErrorKind;
  using E = ContainerError;
  // Each case pairs an error built through its own factory with the full text expected from
  // container_error_text.
  struct Case {
    ContainerError error;
    std::string text;
  } cases[] = {
      {E::of(K::BadKeyLength), "fileKey must be exactly 32 bytes"},
      {E::with_detail(K::BadInput, "decoder already finished"),
       "bad input: decoder already finished"},
      {E::of(K::Truncated), "truncated .korvo container"},
      {E::of(K::TrailingBytes), "trailing bytes after last chunk"},
      {E::of(K::BadMagic), "invalid .korvo magic"},
      {E::unsupported_version(255), "unsupported .korvo version: 255"},
      {E::of(K::ReservedFlags), "reserved outer header flags must be zero"},
      {E::invalid_header("invalid chunkSize"), "invalid header: invalid chunkSize"},
      {E::of(K::ChunkCountInvalid), "chunk count out of range or inconsistent"},
      {E::of(K::InnerHeaderAuthFailed), "inner header authentication failed"},
      {E::at_chunk(K::FrameSizeInvalid, 0), "chunk 0 frame size invalid"},
      {E::at_chunk(K::IndexMismatch, 1), "chunk 1 index mismatch"},
      {E::at_chunk(K::NonceMismatch, 4'095), "chunk 4095 nonce mismatch"},
      {E::at_chunk(K::CiphertextHashMismatch, 7), "chunk 7 ciphertext hash mismatch"},
      {E::at_chunk(K::ChunkAuthFailed, 4'294'967'295u),
       "chunk 4294967295 AES-GCM authentication failed"},
      {E::of(K::ZipBomb), "decompression exceeded safety limit (zip bomb?)"},
      {E::with_detail(K::DecompressionFailed, "corrupt deflate stream"),
       "decompression failed: corrupt deflate stream"},
      {E::at_chunk(K::DecodedSizeMismatch, 2), "chunk 2 decoded size mismatch"},
      {E::of(K::RootHashMismatch), "reassembled file does not match fileRootHash"},
      {E::with_detail(K::FileTooLarge, "needs 4097 chunks (max 4096)"),
       "file too large: needs 4097 chunks (max 4096)"},
      {E::of(K::AeadFailed), "AES-GCM authentication failed"},
      {E::with_detail(K::Crypto, "AES-GCM encrypt failed"), "crypto error: AES-GCM encrypt failed"},
      {E::with_detail(K::Network, "timed out"), "network error: timed out"},
      {E::at_chunk(K::ChunkGone, 3), "chunk 3 corrupted on server (410)"},
      {E::io_error(os_error_from(ENOENT)), "I/O error: No such file or directory (os error 2)"},
  };
  // Keeps the list at one case per kind; together with the index check below, this means case i
  // must be kind i.
  static_assert(std::size(cases) == 25);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Checking each kind's numeric value against its position keeps the cases in enum order, the
    // same order the template table is indexed by.
    EXPECT_EQ(static_cast<std::size_t>(cases[i].error.kind), i);
    EXPECT_EQ(container_error_text(cases[i].error), cases[i].text);
  }
}

TEST(ContainerError, FromTheCryptoLayersError) {
  // A failed seal becomes a Crypto error with a fixed detail, so comparing its full text checks
  // both the kind and the detail.
  EXPECT_EQ(container_error_text(container_error_from(AeadError::kSealFailed)),
            "crypto error: AES-GCM encrypt failed");
  // operator== compares kind and rendered text, so a failed open must come out as the plain
  // AeadFailed kind.
  EXPECT_EQ(container_error_from(AeadError::kOpenFailed),
            ContainerError::of(ContainerErrorKind::AeadFailed));
}

TEST(ContainerError, DetailsAreTakenAsTheyAreNotAsTemplates) {
  // The braces sit in the detail, which is passed as a format argument, so the output keeps them
  // verbatim.
  EXPECT_EQ(container_error_text(ContainerError::invalid_header("{} {:x}")),
            "invalid header: {} {:x}");
}

}  // namespace
}  // namespace korvo
