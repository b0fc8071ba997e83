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
// path, the base address, the box identifier, the manifest's frame hashes), the upload's pool of
// buffers, a copy of the HTTP client and the semaphore permit that bounds how many tasks run at
// once. It holds one set of buffers from the pool while it runs and gives it back before its
// permit, so the pool never makes more sets than there are permits. Whatever its outcome, a
// task lets go of all of them when it ends; the last holder of the key record wipes the key.
// Nothing cancels a task. Threads: a task runs on the runtime's workers, its file reads on the
// blocking pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/task_runtime.h"
#include "base/task_semaphore.h"
#include "container/container_error.h"
#include "container/frame_buffer.h"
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

// What one chunk task needs on its way from the file to a frame: the frame buffer, and when the
// chunks are compressed a buffer for the chunk as read (otherwise it is read into the frame).
struct ChunkBuffers {
  ChunkBuffers(std::size_t chunk_size, bool compressed);

  FrameBuffer frame;
  std::unique_ptr<std::uint8_t[]> plain;  // compressed chunks only
};

// The buffers of one upload's chunk tasks: a task takes a set when it starts and gives it back
// when it ends, so an upload makes only as many sets as tasks run at once, and each set serves
// chunk after chunk. Any thread.
class ChunkBufferPool {
 public:
  ChunkBufferPool(std::size_t chunk_size, bool compressed)
      : chunk_size_(chunk_size), compressed_(compressed) {}

  // A set held until the lease goes, when it returns to the pool.
  class Lease {
   public:
    Lease(ChunkBufferPool& pool, std::unique_ptr<ChunkBuffers> buffers)
        : pool_(pool), buffers_(std::move(buffers)) {}
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (buffers_) pool_.give_back(std::move(buffers_));
    }

    ChunkBuffers& operator*() const { return *buffers_; }
    ChunkBuffers* operator->() const { return buffers_.get(); }

   private:
    ChunkBufferPool& pool_;
    std::unique_ptr<ChunkBuffers> buffers_;
  };

  // A free set, or a new one when none is free. Throws std::bad_alloc.
  Lease take();

 private:
  void give_back(std::unique_ptr<ChunkBuffers> buffers);

  const std::size_t chunk_size_;
  const bool compressed_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<ChunkBuffers>> free_;
  std::size_t made_ = 0;
};

struct ChunkTask {
  std::uint64_t index = 0;
  std::uint64_t chunk_size = 0;
  bool compressed = false;
  SharedFileKey key;
  std::shared_ptr<const std::filesystem::path> path;
  std::shared_ptr<const std::string> base;
  std::shared_ptr<const std::string> box_id;
  std::shared_ptr<const std::vector<std::string>> frame_hashes;
  std::shared_ptr<ChunkBufferPool> buffers;
  HttpClient client;
  SemaphorePermit permit;
  TaskRuntime* runtime = nullptr;
};

// The task's body: nothing on success, or the chunk's error.
Result<void, ContainerError> upload_chunk(ChunkTask task);

}  // namespace korvo::net
