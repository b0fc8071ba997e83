// Sealing a file into a container without holding either: the plaintext is read chunk by chunk
// from a ByteSource, sealed on several cores, and each frame is written into its place in a
// ByteSink; the headers go in last. The bytes are exactly those of encrypt_file_with_key for the
// same key, data and name.
//
// Memory holds a few chunks per worker, whatever the file's size. In "none" mode every frame's
// place is known before sealing (frame sizes follow from the file size, hashes are always 64
// characters), so workers write their frames themselves. In "gzip" mode the frames are written in
// order after a gap sized from chunk 0's ratio; when the headers come out longer or shorter than
// that guess, the frames are moved once to follow them exactly.
//
// Failures say where they happened: reading the source, writing the sink, or the container itself
// (the errors of encrypt_file, in the same order). After a failure the sink holds partial output
// that the caller discards. Any thread; the source and sink are used from the worker threads.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/positional_io.h"
#include "base/result.h"
#include "container/container_error.h"
#include "container/stream_error.h"
#include "container/inner_header.h"
#include "crypto/file_key.h"

namespace korvo {

struct SealedStream {
  InnerHeader header;
  std::uint64_t file_size = 0;  // bytes of the container written
};

// Seals the `size` bytes of `source` under `key` into `sink`, from offset 0. `workers` as for
// encrypt_file_with_key (0: as many as the size makes worth it).
Result<SealedStream, StreamError> seal_stream(const FileKey& key, std::uint64_t size,
                                              std::string_view name, ByteSource& source,
                                              ByteSink& sink, unsigned workers = 0);

}  // namespace korvo
