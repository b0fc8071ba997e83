// The frame of one upload chunk, as both passes of the upload make it, and the error that ends an
// upload whose file changed under it.
//
// Both passes must make byte-identical frames: the chunk nonce depends only on the key and the
// index, and gzip_chunk_into's output only on its input when it is offered exactly
// gzip_chunk_bound bytes. The first pass hashes each frame for the manifest; each chunk task
// compares its frame's hash with that one before posting it.
//
// FrameBuffer: one owner at a time, which may hand it to another thread between chunks.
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

namespace korvo::net {

// Room for `size` bytes that are written before they are read, never zero-filled. Throws
// std::bad_alloc.
inline std::unique_ptr<std::uint8_t[]> unfilled_bytes(std::size_t size) {
  return std::make_unique_for_overwrite<std::uint8_t[]>(size);
}

// Room for the frame of one chunk at a time, made once at its full size and kept for chunk after
// chunk. Its memory is never zero-filled: every byte of a frame is written before it is read.
//
//   | index (4) | nonce (12) | stored chunk, plain or its gzip member | tag (16) |
//                            ^ room(): a chunk read or compressed here is sealed where it lies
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

// Io "file changed while it was being uploaded": a chunk did not read as long as the size query
// said, or did not seal to the frame that the manifest announced.
ContainerError file_changed_error();

}  // namespace korvo::net
