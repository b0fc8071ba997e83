// Opening one frame: the checks and decryption that depend only on the checked inner header, the
// key and the frame's index, shared by ChunkDecoder (one frame at a time) and the whole-file
// reader (frames on several threads).
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "base/result.h"
#include "container/container_error.h"
#include "container/inner_header.h"
#include "crypto/file_key.h"

namespace korvo {

// The plaintext length of chunk `index`: chunkSize, and the rest of originalSize for the last.
std::uint64_t expected_chunk_length(const InnerHeader& header, std::uint64_t index);

// Checks frame `index` and writes its chunk's plaintext into `plaintext`, which is exactly
// expected_chunk_length bytes. In order: the frame's length (at least 32, at most the chunk size
// plus the slack, and as listed), its hash, its index, its nonce, its authentication, then the
// decompression (gzip) and the plaintext's length. Errors carry `index`. On failure `plaintext`
// holds zeros where anything was written.
Result<void, ContainerError> open_frame_into(const InnerHeader& header, const FileKey& key,
                                             std::uint64_t index, ByteView frame,
                                             std::span<std::uint8_t> plaintext);

}  // namespace korvo
