// FrameBuffer: room for the frame of one chunk at a time, made once at its full size and kept for
// chunk after chunk. Its memory is never zero-filled: every byte of a frame is written before it
// is read.
//
//   | index (4) | nonce (12) | stored chunk, plain or its gzip member | tag (16) |
//                            ^ room(): a chunk read or compressed here is sealed where it lies
//
// Sealing writes the same frame for the same key, index and stored bytes, and compress() offers
// gzip exactly gzip_chunk_bound bytes, so that its member depends on the chunk alone: two passes
// over a file make byte-identical frames.
//
// One owner at a time, which may hand it to another thread between chunks; movable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/bytes.h"
#include "base/result.h"
#include "container/container_error.h"
#include "container/container_format.h"
#include "crypto/file_key.h"

namespace korvo {

class FrameBuffer {
 public:
  // Room for a chunk of up to `chunk_size` bytes, or for its gzip member. Throws std::bad_alloc.
  explicit FrameBuffer(std::size_t chunk_size);

  // Where the stored chunk goes when it is sealed in place.
  std::span<std::uint8_t> room() { return {bytes_.get() + kStoredAt, room_size_}; }

  // Writes the gzip member of `chunk`, which must not lie in room(), to the start of room().
  Result<ByteView, ContainerError> compress(ByteView chunk);

  // Seals `stored` as frame `index`: `stored` starts at room() (sealed in place) or lies outside
  // this buffer. The frame stays valid until the buffer is used again.
  Result<ByteView, ContainerError> seal(const FileKey& key, std::uint64_t index, ByteView stored);

 private:
  static constexpr std::size_t kStoredAt = kFrameIndexSize + kNonceSize;

  std::size_t room_size_;
  std::unique_ptr<std::uint8_t[]> bytes_;
};

}  // namespace korvo
