// The chunk task of the upload's second pass: reads one chunk of the file again, compresses and
// seals it as the first pass did, checks that the frame is the one the manifest announced, and
// posts it, retrying a few failures.
//
//   attempt   outcome                                  then
//   0, 1      200-299 or 409                           done (409: the server has it already)
//   0, 1      429, 500-599, or no answer               pause (attempt + 1) x 400 ms, try again
//   0, 1, 2   any other status                         Network "chunk #{i} HTTP {status}"
//   2         429 or 500-599                           Network "chunk #{i} HTTP {status}"
//   2         no answer                                Network "chunk #{i}: {client's text}"
//
// Ownership: a task owns its inputs for its whole life: shared, read-only records (the key, the
// path, the base address, the box identifier, the manifest's frame hashes), a copy of the HTTP
// client and the semaphore permit that bounds how many tasks run at once. Whatever its outcome, a
// task lets go of all of them when it ends; the last holder of the key record wipes the key.
// Nothing cancels a task. Threads: a task runs on the runtime's workers, its file reads on the
// blocking pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/task_runtime.h"
#include "base/task_semaphore.h"
#include "container/container_error.h"
#include "crypto/file_key.h"
#include "net/http_client.h"

namespace korvo::net {

inline constexpr int kChunkAttempts = 3;
inline constexpr std::chrono::milliseconds kChunkRetryPause{400};

// The upload's key, shared by the upload and its chunk tasks; the last holder to let go runs
// release_shared_file_key.
using SharedFileKey = std::shared_ptr<const FileKey>;

// A shared copy of `key`.
SharedFileKey make_shared_file_key(const FileKey& key);

// Zeroes the key's bytes, then frees the record.
void release_shared_file_key(const FileKey* key);

struct ChunkTask {
  std::uint64_t index = 0;
  std::uint64_t chunk_size = 0;
  bool compressed = false;
  SharedFileKey key;
  std::shared_ptr<const std::filesystem::path> path;
  std::shared_ptr<const std::string> base;
  std::shared_ptr<const std::string> box_id;
  std::shared_ptr<const std::vector<std::string>> frame_hashes;
  HttpClient client;
  SemaphorePermit permit;
  TaskRuntime* runtime = nullptr;
};

// The task's body: nothing on success, or the chunk's error.
Result<void, ContainerError> upload_chunk(ChunkTask task);

}  // namespace korvo::net
