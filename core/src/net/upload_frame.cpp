#include "net/upload_frame.h"

#include "container/container_format.h"
#include "container/container_writer.h"
#include "container/gzip.h"

namespace korvo::net {

Result<void, ContainerError> seal_stored_chunk(const FileKey& key, std::uint64_t index,
                                               ByteView stored, Bytes& frame) {
  frame.resize(stored.size() + kFrameOverhead);
  return seal_chunk_into(key, static_cast<std::uint32_t>(index), stored, frame);
}

Result<void, ContainerError> make_chunk_frame(const FileKey& key, std::uint64_t index,
                                              ByteView chunk, bool compress, Bytes& frame) {
  if (!compress) return seal_stored_chunk(key, index, chunk, frame);
  KORVO_ASSIGN_OR_RETURN(const Bytes stored, gzip_chunk(chunk));
  return seal_stored_chunk(key, index, stored, frame);
}

ContainerError file_changed_error() {
  return ContainerError::io_error(custom_os_error("file changed while it was being uploaded"));
}

}  // namespace korvo::net
