// ChunkDecoder: the streaming reader of one container's frames, fed one frame at a time in order.
//
// Made from the checked inner header (open_inner_header) and the key; the decoder keeps its own
// copies of both and wipes its key copy first when it is destroyed. It holds one chunk at a time
// and hashes the plaintext as it goes, so its memory does not grow with the file. A failed call
// leaves the decoder as it was. One caller at a time, frames in order.
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "base/result.h"
#include "container/container_error.h"
#include "container/inner_header.h"
#include "crypto/file_key.h"
#include "crypto/sha256.h"

namespace korvo {

class ChunkDecoder {
 public:
  ChunkDecoder(const InnerHeader& header, const FileKey& key);
  ChunkDecoder(ChunkDecoder&&) noexcept = default;
  ChunkDecoder& operator=(ChunkDecoder&&) noexcept = default;

  const InnerHeader& header() const { return header_; }
  std::uint64_t next_index() const { return next_index_; }
  std::uint64_t decoded_total() const { return decoded_total_; }
  bool finished() const { return finished_; }

 private:
  friend Result<void, ContainerError> decode_chunk_append(ChunkDecoder&, ByteView, Bytes&);
  friend Result<void, ContainerError> finish_decoder(ChunkDecoder&);

  InnerHeader header_;
  std::uint64_t next_index_ = 0;
  std::uint64_t decoded_total_ = 0;
  Sha256 digest_;  // over all plaintext returned so far
  bool finished_ = false;
  FileKey key_;  // declared last: destroyed, and so wiped, first
};

// Checks and opens the next frame and returns its chunk's plaintext.
Result<Bytes, ContainerError> decode_chunk(ChunkDecoder& decoder, ByteView frame);

// As decode_chunk, appending the plaintext to `out` (the whole-file reader decodes straight into
// its result). On failure `out` is as it was.
Result<void, ContainerError> decode_chunk_append(ChunkDecoder& decoder, ByteView frame, Bytes& out);

// After the last frame: every chunk seen, the size and the root hash right. The decoder counts as
// finished even when only the root hash is wrong.
Result<void, ContainerError> finish_decoder(ChunkDecoder& decoder);

}  // namespace korvo
