/*
 * Keeps a single frame-sized buffer per owner. compress() writes a gzip member into room(), and
 * seal() builds the frame around it in place: index and nonce in front, tag behind.
 */
#include "container/frame_buffer.h"

#include <cassert>

#include "container/container_writer.h"
#include "container/gzip.h"

namespace korvo {

// The buffer is the index and nonce, then room for the largest member of a full chunk, then the
// tag. It is left uninitialized.
FrameBuffer::FrameBuffer(std::size_t chunk_size)
    : room_size_(gzip_chunk_bound(chunk_size)),  // a gzip member outgrows its chunk
      bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(kStoredAt + room_size_ + kTagSize)) {}

Result<ByteView, ContainerError> FrameBuffer::compress(ByteView chunk) {
  // Offers exactly the bound for this chunk's size, so the member does not depend on room_size_.
  KORVO_ASSIGN_OR_RETURN(const std::size_t length,
                         gzip_chunk_into(chunk, room().first(gzip_chunk_bound(chunk.size()))));
  return ByteView(room().first(length));
}

Result<ByteView, ContainerError> FrameBuffer::seal(const FileKey& key, std::uint64_t index,
                                                   ByteView stored) {
  assert(stored.size() <= room_size_);
  // The frame starts at the buffer's start and is the stored size plus the 32-byte overhead. The
  // index is cut to 32 bits.
  const std::span<std::uint8_t> frame(bytes_.get(), stored.size() + kFrameOverhead);
  KORVO_RETURN_IF_ERROR(seal_chunk_into(key, static_cast<std::uint32_t>(index), stored, frame));
  return ByteView(frame);
}

}  // namespace korvo
