// Opening a container file into a plaintext file without holding either: frames are read by
// position from a ByteSource, opened on several cores, and each chunk's plaintext is written into
// its place in a ByteSink (chunk i at i x chunkSize). The checks and their order are those of
// decrypt_container, which reports the same first error for the same bytes.
//
// The output is unchecked until open_stream returns success: the root hash and the decoded size
// are known only at the end, so a caller keeps the output away from its final name until then.
// A failed write to the sink does not stop the checks: the container's own error, if it has one,
// is the one reported, as if the plaintext had been written only after it was checked. Memory
// holds a few frames and chunks per worker, whatever the file's size. Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "base/positional_io.h"
#include "base/result.h"
#include "container/container_reader.h"
#include "container/inner_header.h"
#include "container/stream_error.h"
#include "crypto/file_key.h"

namespace korvo {

struct OpenedStream {
  InnerHeader header;
  std::string safe_name;  // sanitize_filename(header.original_filename)
};

// Opens the container of `file_size` bytes in `source`. `sink` may be null, to check the container
// without keeping its plaintext. A plaintext over `max_plaintext` is refused as decrypt_container
// refuses one over kMaxInMemoryPlaintext, before anything is opened.
Result<OpenedStream, StreamError> open_stream(ByteSource& source, std::uint64_t file_size,
                                              const FileKey& key, ByteSink* sink,
                                              std::uint64_t max_plaintext = kMaxInMemoryPlaintext);

}  // namespace korvo
