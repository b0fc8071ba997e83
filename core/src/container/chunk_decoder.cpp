#include "container/chunk_decoder.h"

#include <algorithm>
#include <new>

#include "container/container_format.h"
#include "container/gzip.h"
#include "crypto/aead.h"
#include "crypto/constant_time.h"
#include "crypto/nonce.h"

namespace korvo {
namespace {

Unexpected<ContainerError> at_chunk(ContainerErrorKind kind, std::uint64_t index) {
  return make_unexpected(ContainerError::at_chunk(kind, static_cast<std::uint32_t>(index)));
}

Unexpected<ContainerError> bad_input(const char* detail) {
  return make_unexpected(ContainerError::with_detail(ContainerErrorKind::BadInput, detail));
}

// Restores `out` to `size` bytes on every exit unless released, wiping what was written past it.
class AppendGuard {
 public:
  AppendGuard(Bytes& out) : out_(out), size_(out.size()) {}
  ~AppendGuard() {
    if (armed_ && out_.size() > size_) {
      secure_zero(out_.data() + size_, out_.size() - size_);
      out_.resize(size_);
    }
  }
  void release() { armed_ = false; }

 private:
  Bytes& out_;
  std::size_t size_;
  bool armed_ = true;
};

}  // namespace

ChunkDecoder::ChunkDecoder(const InnerHeader& header, const FileKey& key)
    : header_(header), key_(key.copy()) {}

Result<void, ContainerError> decode_chunk_append(ChunkDecoder& d, ByteView frame, Bytes& out) {
  using K = ContainerErrorKind;
  const InnerHeader& h = d.header_;
  const std::uint64_t i = d.next_index_;
  if (d.finished_) return bad_input("decoder already finished");
  if (i >= h.chunk_count) return bad_input("more chunks than chunkCount");
  const bool gzip = h.compression_alg == kCompressionGzip;
  const std::uint64_t max_frame = h.chunk_size + (gzip ? kGzipFrameSlack : kFrameOverhead);
  if (frame.size() < kFrameOverhead) return at_chunk(K::FrameSizeInvalid, i);
  if (frame.size() > max_frame) return at_chunk(K::FrameSizeInvalid, i);
  if (frame.size() != h.chunk_frame_sizes[i]) return at_chunk(K::FrameSizeInvalid, i);
  if (!constant_time_equal(sha256_hex(frame), h.ciphertext_hash_list[i])) {
    return at_chunk(K::CiphertextHashMismatch, i);
  }
  if (get_be32(frame.data()) != i) return at_chunk(K::IndexMismatch, i);
  const Nonce nonce = derive_chunk_nonce(d.key_.bytes(), static_cast<std::uint32_t>(i));
  if (!std::equal(nonce.begin(), nonce.end(), frame.begin() + kFrameIndexSize)) {
    return at_chunk(K::NonceMismatch, i);
  }

  const std::uint64_t expected =
      i + 1 < h.chunk_count ? h.chunk_size : h.original_size - h.chunk_size * (h.chunk_count - 1);
  const ByteView sealed = frame.subspan(kFrameIndexSize + kNonceSize);
  const ByteView aad = frame.first(kFrameIndexSize);
  AppendGuard guard(out);
  const std::size_t start = out.size();
  try {
    if (gzip) {
      // The stored member is opened apart and inflated onto `out`: at most `expected` bytes land
      // there, so a caller that reserved the file's size never sees `out` reallocate.
      Bytes stored(sealed.size() - kTagSize);
      if (!aead_open_into(d.key_.bytes(), nonce, aad, sealed, stored)) {
        return at_chunk(K::ChunkAuthFailed, i);
      }
      auto inflated = gunzip_limited_append(stored, std::min(expected, 2 * h.chunk_size), out);
      secure_zero(stored.data(), stored.size());
      KORVO_RETURN_IF_ERROR(inflated);
    } else {
      out.resize(start + sealed.size() - kTagSize);
      if (!aead_open_into(d.key_.bytes(), nonce, aad, sealed,
                          std::span<std::uint8_t>(out).subspan(start))) {
        return at_chunk(K::ChunkAuthFailed, i);
      }
    }
  } catch (const std::bad_alloc&) {
    return make_unexpected(ContainerError::io_error(os_error_from(ENOMEM)));
  }
  const std::uint64_t length = out.size() - start;
  if (length != expected) return at_chunk(K::DecodedSizeMismatch, i);
  if (d.decoded_total_ + length > h.original_size) {
    return make_unexpected(ContainerError::of(K::ZipBomb));
  }

  d.decoded_total_ += length;
  d.digest_.update(ByteView(out).subspan(start));
  d.next_index_ += 1;
  guard.release();
  return {};
}

Result<Bytes, ContainerError> decode_chunk(ChunkDecoder& decoder, ByteView frame) {
  Bytes out;
  KORVO_RETURN_IF_ERROR(decode_chunk_append(decoder, frame, out));
  return out;
}

Result<void, ContainerError> finish_decoder(ChunkDecoder& d) {
  if (d.finished_) return bad_input("decoder already finished");
  if (d.next_index_ != d.header_.chunk_count) {
    return make_unexpected(ContainerError::of(ContainerErrorKind::Truncated));
  }
  if (d.decoded_total_ != d.header_.original_size) {
    return make_unexpected(ContainerError::invalid_header("decoded size != originalSize"));
  }
  d.finished_ = true;
  if (!constant_time_equal(hex32(d.digest_.finish()), d.header_.file_root_hash)) {
    return make_unexpected(ContainerError::of(ContainerErrorKind::RootHashMismatch));
  }
  return {};
}

}  // namespace korvo
