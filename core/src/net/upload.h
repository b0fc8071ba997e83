// The upload: one local file into a new box of the box API, end to end encrypted.
//
//   1 size (links followed)      2 chunk count, at most 4096     3 name from the path
//   4 a fresh key                5 open                           6 first pass (first_pass.h)
//   7 inner and outer header     8 random box identifier          9 manifest, one POST
//  10 one chunk task per chunk (chunk_upload.h), at most min(allowed, 6) at once
//  11 results collected in chunk order, a progress event per chunk
//  12 the box identifier, the key text and the share token "[KORVO-v1:{box}:{key}]"
//
// The file is read twice and never held whole: the first pass keeps hashes and sizes, the chunk
// tasks read, seal and send one chunk each. A failure ends the upload with one error, that of the
// lowest failing chunk once every lower chunk has been collected; chunk tasks already started run
// to their end all the same, and the last of them wipes the shared key, possibly after the upload
// has answered. Nothing done on the server is undone.
//
// Runs on a task of the runtime, blocking it for the whole upload; events are sent from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"
#include "base/task_runtime.h"
#include "container/container_error.h"
#include "net/compress_mode.h"
#include "net/transfer_client.h"
#include "net/transfer_progress.h"

namespace korvo::net {

// Chunk tasks at once: what the command asks for, and the most that upload_file allows.
inline constexpr std::size_t kCommandChunkTasks = 4;
inline constexpr std::size_t kMaxChunkTasks = 6;

struct UploadResult {
  std::string box_id;           // 24 base64url characters
  std::string file_key_b64url;  // 43 base64url characters
  std::string token;            // "[KORVO-v1:{box_id}:{file_key_b64url}]", 79 characters
  std::uint64_t chunk_count = 0;
  std::uint64_t total_encrypted_size = 0;  // the frames only
  bool compressed = false;
};

// {"boxId":...,"fileKeyB64url":...,"token":...,"chunkCount":N,"totalEncryptedSize":N,
//  "compressed":true}
std::string upload_result_json(const UploadResult& result);

// 18 random bytes in base64url without padding: 24 characters.
std::string random_box_id();

// The file name the box records: the path's last component (trailing separators and "." parts
// ignored), or "file_001" when there is none (a root, or a last component ".."), made safe.
std::string upload_file_name(const std::filesystem::path& path);

Result<UploadResult, ContainerError> upload_file(const TransferClient& client,
                                                 const std::filesystem::path& path,
                                                 CompressMode mode, std::size_t allowed,
                                                 const EventEmitter& emit, TaskRuntime& runtime);

}  // namespace korvo::net
