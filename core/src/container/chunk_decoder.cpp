/*
 * Decodes a container's frames one call at a time through a ChunkDecoder. decode_chunk_append
 * first checks the decoder's state and the frame's size. It then grows the output by the chunk's
 * expected length and lets open_frame_into check and decrypt into that new tail. Only after that
 * does it advance the index, the running total and the digest. An AppendGuard undoes the growth on
 * every failed return, so a failed call leaves both the output and the decoder unchanged.
 * finish_decoder, run after the last frame, compares the count, the total and the digest with the
 * header.
 */
#include "container/chunk_decoder.h"

#include <algorithm>
#include <new>

#include "container/chunk_frame.h"
#include "container/container_format.h"
#include "container/out_of_memory.h"
#include "crypto/constant_time.h"

namespace korvo {
namespace {

// Every state error here is BadInput with a fixed detail; the tests see it as "bad input: "
// followed by the detail.
Unexpected<ContainerError> bad_input(const char* detail) {
  return make_unexpected(ContainerError::with_detail(ContainerErrorKind::BadInput, detail));
}

// Restores `out` to `size` bytes on every exit unless released, wiping what was written past it.
class AppendGuard {
 public:
  // The size is taken at construction, so the guard must exist before the resize to remember the
  // caller's original length.
  AppendGuard(Bytes& out) : out_(out), size_(out.size()) {}
  ~AppendGuard() {
    if (armed_ && out_.size() > size_) {
      // The bytes are wiped before shrinking, because resize alone would leave the written
      // plaintext in the vector's spare capacity.
      secure_zero(out_.data() + size_, out_.size() - size_);
      out_.resize(size_);
    }
  }
  // Called only once every check has passed; after that the appended chunk stays.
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
  return catching_out_of_memory([&]() -> Result<void, ContainerError> {
    const InnerHeader& h = d.header_;
    const std::uint64_t i = d.next_index_;
    if (d.finished_) return bad_input("decoder already finished");
    // The count is checked before the frame size, so a frame after the last chunk is reported as
    // bad input rather than as a size error.
    if (i >= h.chunk_count) return bad_input("more chunks than chunkCount");
    // The frame's size is checked before anything is allocated for its plaintext.
    const bool gzip = h.compression_alg == kCompressionGzip;
    // This is the same bound open_frame_into applies, repeated here so an oversized frame is
    // refused before `out` grows for it.
    const std::uint64_t max_frame = h.chunk_size + (gzip ? kGzipFrameSlack : kFrameOverhead);
    if (frame.size() < kFrameOverhead || frame.size() > max_frame) {
      return make_unexpected(ContainerError::at_chunk(ContainerErrorKind::FrameSizeInvalid,
                                                      static_cast<std::uint32_t>(i)));
    }

    // For 3,500,000 bytes in 1,048,576-byte chunks, chunks 0 to 2 expect 1,048,576 bytes and chunk
    // 3 expects 354,272.
    const std::uint64_t expected = expected_chunk_length(h, i);
    AppendGuard guard(out);
    // Bytes before `start` belong to the caller and are never written or hashed.
    const std::size_t start = out.size();
    try {
      out.resize(start + static_cast<std::size_t>(expected));
    } catch (const std::exception&) {  // bad_alloc, or length_error for a size no vector can hold
      return make_unexpected(out_of_memory_error());
    }
    KORVO_RETURN_IF_ERROR(
        open_frame_into(h, d.key_, i, frame, std::span<std::uint8_t>(out).subspan(start)));
    // The limit is checked after decoding, so the guard wipes and drops the just-written plaintext
    // when it fails.
    if (d.decoded_total_ + expected > h.original_size) {
      return make_unexpected(ContainerError::of(ContainerErrorKind::ZipBomb));
    }

    d.decoded_total_ += expected;
    // The digest is fed only after all checks pass, so it covers exactly the accepted chunks, in
    // order.
    d.digest_.update(ByteView(out).subspan(start));
    d.next_index_ += 1;
    guard.release();
    return {};
  });
}

Result<Bytes, ContainerError> decode_chunk(ChunkDecoder& decoder, ByteView frame) {
  Bytes out;
  KORVO_RETURN_IF_ERROR(decode_chunk_append(decoder, frame, out));
  return out;
}

Result<void, ContainerError> finish_decoder(ChunkDecoder& d) {
  return catching_out_of_memory([&]() -> Result<void, ContainerError> {
    if (d.finished_) return bad_input("decoder already finished");
    // Fewer frames than chunk_count gives Truncated and leaves the decoder unfinished, so more
    // frames may still follow.
    if (d.next_index_ != d.header_.chunk_count) {
      return make_unexpected(ContainerError::of(ContainerErrorKind::Truncated));
    }
    if (d.decoded_total_ != d.header_.original_size) {
      return make_unexpected(ContainerError::invalid_header("decoded size != originalSize"));
    }
    // The flag is set before the hash comparison, so a root hash mismatch still finishes the
    // decoder and every later call fails at the first check.
    d.finished_ = true;
    // The digest, as a hex string, is compared with the header's file_root_hash without an early
    // exit.
    if (!constant_time_equal(hex32(d.digest_.finish()), d.header_.file_root_hash)) {
      return make_unexpected(ContainerError::of(ContainerErrorKind::RootHashMismatch));
    }
    return {};
  });
}

}  // namespace korvo
