// The frames of an upload's chunks, and the error that ends an upload whose file changed under it.
//
// Both passes make each chunk's frame in a FrameBuffer (container/frame_buffer.h), which makes
// byte-identical frames for the same chunk: the chunk nonce depends only on the key and the index,
// and the gzip member only on the chunk. The first pass hashes each frame for the manifest; each
// chunk task compares its frame's hash with that one before posting it.
//
// Pure; any thread.
#pragma once

#include "container/container_error.h"

namespace korvo::net {

// Io "file changed while it was being uploaded": a chunk did not read as long as the size query
// said, or did not seal to the frame that the manifest announced.
ContainerError file_changed_error();

}  // namespace korvo::net
