// The upload's first pass: reads the file chunk by chunk, decides on compression from chunk 0,
// seals every chunk, hashes every frame and the whole plaintext, and keeps only what the inner
// header and the manifest list: the frames' hashes and sizes, never a frame or the file.
//
// Chunk 0 is read on the runtime's blocking pool and handled first, since it decides on
// compression. The chunks after it are read and sealed on helper threads started once for the
// pass, at most a window ahead of the calling thread, which hashes the plaintext in chunk order;
// each chunk of a window has a read buffer and a frame buffer that serve every window, so memory
// holds one window of them whatever the file's size. Every chunk must read exactly as
// long as the size query said; otherwise the file changed under the upload, which then stops
// (upload_frame.h). The first error in chunk order is the one reported.
//
// Runs on the upload's task, which it blocks until the pass is done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/task_runtime.h"
#include "container/container_error.h"
#include "crypto/file_key.h"
#include "net/compress_mode.h"
#include "net/source_file.h"

namespace korvo::net {

// Chunks in flight after chunk 0: read, sealed or waiting for the in-order step.
inline constexpr std::size_t kFirstPassWindow = 8;

struct FirstPass {
  std::string mime;  // sniffed from the start of chunk 0
  bool compressed = false;
  std::vector<std::string> frame_hashes;   // SHA-256 hex of each whole frame, in chunk order
  std::vector<std::uint64_t> frame_sizes;  // each frame's length, in chunk order
  std::uint64_t compressed_size = 0;       // the stored chunks' lengths added up
  std::uint64_t total_encrypted_size = 0;  // the frames' lengths added up
  std::string root_hash;                   // SHA-256 hex of the plaintext read
};

// `size` is the file's size as queried and `chunk_count` its chunk count (1 for an empty file).
Result<FirstPass, ContainerError> run_first_pass(const SourceFile& file, std::uint64_t size,
                                                 std::uint64_t chunk_count, CompressMode mode,
                                                 const FileKey& key, TaskRuntime& runtime);

}  // namespace korvo::net
