/*
 * Checks and opens a single frame using only the inner header, the key and the frame's position.
 * The frame's length is checked against the bounds and the listed size, then the listed ciphertext
 * hash, the leading index, and the nonce derived from key and index. Last comes AEAD decryption
 * with the index bytes as associated data. A plain chunk of the right size decrypts straight into
 * the caller's span. Any other chunk decrypts into a scratch buffer that is wiped afterwards, and
 * a gzip chunk is then inflated into the span under a cap.
 */
#include "container/chunk_frame.h"

#include <algorithm>
#include <new>

#include "base/secret_key.h"
#include "container/container_format.h"
#include "container/gzip.h"
#include "container/out_of_memory.h"
#include "crypto/aead.h"
#include "crypto/constant_time.h"
#include "crypto/nonce.h"
#include "crypto/sha256.h"

namespace korvo {
namespace {

Unexpected<ContainerError> at_chunk(ContainerErrorKind kind, std::uint64_t index) {
  return make_unexpected(ContainerError::at_chunk(kind, static_cast<std::uint32_t>(index)));
}

// A buffer for a stored chunk that is wiped when it goes away.
struct WipedBytes {
  Bytes bytes;
  // Wiped on every return, including the failures that follow a successful decryption.
  ~WipedBytes() { secure_zero(bytes.data(), bytes.size()); }
};

}  // namespace

// The last chunk takes what is left; for example, with 1,500,000 bytes in two 1,048,576-byte
// chunks, chunk 1 expects 451,424.
std::uint64_t expected_chunk_length(const InnerHeader& h, std::uint64_t index) {
  return index + 1 < h.chunk_count ? h.chunk_size
                                   : h.original_size - h.chunk_size * (h.chunk_count - 1);
}

Result<void, ContainerError> open_frame_into(const InnerHeader& h, const FileKey& key,
                                             std::uint64_t i, ByteView frame,
                                             std::span<std::uint8_t> plaintext) {
  using K = ContainerErrorKind;
  const bool gzip = h.compression_alg == kCompressionGzip;
  const std::uint64_t max_frame = h.chunk_size + (gzip ? kGzipFrameSlack : kFrameOverhead);
  if (frame.size() < kFrameOverhead) return at_chunk(K::FrameSizeInvalid, i);
  if (frame.size() > max_frame) return at_chunk(K::FrameSizeInvalid, i);
  // The index is bounded against the header's lists, so a header with short lists gives an error
  // instead of a read past them.
  if (i >= h.chunk_frame_sizes.size() || frame.size() != h.chunk_frame_sizes[i]) {
    return at_chunk(K::FrameSizeInvalid, i);
  }
  if (i >= h.ciphertext_hash_list.size() ||
      !constant_time_equal(sha256_hex(frame), h.ciphertext_hash_list[i])) {
    return at_chunk(K::CiphertextHashMismatch, i);
  }
  // The frame's leading index must equal its position; it is also the associated data, so
  // decryption authenticates it.
  if (get_be32(frame.data()) != i) return at_chunk(K::IndexMismatch, i);
  const Nonce nonce = derive_chunk_nonce(key.bytes(), static_cast<std::uint32_t>(i));
  if (!std::equal(nonce.begin(), nonce.end(), frame.begin() + kFrameIndexSize)) {
    return at_chunk(K::NonceMismatch, i);
  }

  const ByteView aad = frame.first(kFrameIndexSize);
  const ByteView sealed = frame.subspan(kFrameIndexSize + kNonceSize);
  const std::size_t opened_size = sealed.size() - kTagSize;
  // A plain chunk that fits opens straight into place; anything else opens apart first.
  if (!gzip && opened_size == plaintext.size()) {
    if (!aead_open_into(key.bytes(), nonce, aad, sealed, plaintext)) {
      return at_chunk(K::ChunkAuthFailed, i);
    }
    return {};
  }
  WipedBytes stored;
  try {
    stored.bytes.resize(opened_size);
  } catch (const std::bad_alloc&) {
    return make_unexpected(out_of_memory_error());
  }
  if (!aead_open_into(key.bytes(), nonce, aad, sealed, stored.bytes)) {
    return at_chunk(K::ChunkAuthFailed, i);
  }
  // A plain chunk whose authenticated length differs from the expected length is reported only
  // after authentication.
  if (!gzip) return at_chunk(K::DecodedSizeMismatch, i);  // the sizes differ, as seen above

  // At most min(expected, 2 x chunkSize) bytes are inflated, whatever the member claims.
  const std::uint64_t limit = std::min<std::uint64_t>(plaintext.size(), 2 * h.chunk_size);
  KORVO_ASSIGN_OR_RETURN(const std::size_t length,
                         gunzip_limited_into(stored.bytes, plaintext.first(limit)));
  // A member that inflates to fewer bytes than expected fails, and its partial output is zeroed
  // before returning.
  if (length != plaintext.size()) {
    secure_zero(plaintext.data(), length);
    return at_chunk(K::DecodedSizeMismatch, i);
  }
  return {};
}

}  // namespace korvo
