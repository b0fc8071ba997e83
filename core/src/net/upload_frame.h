// The frame of one upload chunk, as both passes of the upload make it, and the error that ends an
// upload whose file changed under it.
//
// Both passes must make byte-identical frames: the chunk nonce depends only on the key and the
// index, and gzip_chunk's output only on its input. The first pass hashes each frame for the
// manifest; each chunk task compares its frame's hash with that one before posting it.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "base/result.h"
#include "container/container_error.h"
#include "crypto/file_key.h"

namespace korvo::net {

// Seals `stored` as frame `index` into `frame`, resized to stored.size() + 32; its memory is
// reused from one chunk to the next.
Result<void, ContainerError> seal_stored_chunk(const FileKey& key, std::uint64_t index,
                                               ByteView stored, Bytes& frame);

// Makes the frame of `chunk`: gzip-compressed first when `compress` is set, then sealed.
Result<void, ContainerError> make_chunk_frame(const FileKey& key, std::uint64_t index,
                                              ByteView chunk, bool compress, Bytes& frame);

// Io "file changed while it was being uploaded": a chunk did not read as long as the size query
// said, or did not seal to the frame that the manifest announced.
ContainerError file_changed_error();

}  // namespace korvo::net
