#include "net/upload_frame.h"

#include <cassert>

#include "container/container_writer.h"
#include "container/gzip.h"

namespace korvo::net {

FrameBuffer::FrameBuffer(std::size_t chunk_size)
    : room_size_(gzip_chunk_bound(chunk_size)),  // a gzip member outgrows its chunk
      bytes_(unfilled_bytes(kStoredAt + room_size_ + kTagSize)) {}

Result<ByteView, ContainerError> FrameBuffer::compress(ByteView chunk) {
  // Exactly the bound, as gzip_chunk offers: the member then depends on the chunk alone.
  KORVO_ASSIGN_OR_RETURN(const std::size_t length,
                         gzip_chunk_into(chunk, room().first(gzip_chunk_bound(chunk.size()))));
  return ByteView(room().first(length));
}

Result<ByteView, ContainerError> FrameBuffer::seal(const FileKey& key, std::uint64_t index,
                                                   ByteView stored) {
  assert(stored.size() <= room_size_);
  const std::span<std::uint8_t> frame(bytes_.get(), stored.size() + kFrameOverhead);
  KORVO_RETURN_IF_ERROR(seal_chunk_into(key, static_cast<std::uint32_t>(index), stored, frame));
  return ByteView(frame);
}

ContainerError file_changed_error() {
  return ContainerError::io_error(custom_os_error("file changed while it was being uploaded"));
}

}  // namespace korvo::net
