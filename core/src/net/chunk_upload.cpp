#include "net/chunk_upload.h"

#include <fmt/format.h>

#include "base/task_timer.h"
#include "container/out_of_memory.h"
#include "crypto/sha256.h"
#include "net/box_api.h"
#include "net/file_operation.h"
#include "net/http_status.h"
#include "net/source_file.h"
#include "net/transfer_client.h"
#include "net/upload_frame.h"

namespace korvo::net {
namespace {

bool is_stored(int status) { return (status >= 200 && status <= 299) || status == 409; }
bool is_transient(int status) { return status == 429 || (status >= 500 && status <= 599); }

// Step 1: the chunk as the file holds it now, read into `buffer` (room for a whole chunk).
Result<std::size_t, ContainerError> read_chunk_again(const ChunkTask& task,
                                                     std::span<std::uint8_t> buffer) {
  return run_file_operation(*task.runtime, [&]() -> Result<std::size_t, ContainerError> {
    auto file = SourceFile::open(*task.path);
    if (!file) return make_unexpected(ContainerError::io_error(std::move(file).error()));
    auto got = file->read_at(task.index * task.chunk_size, buffer.first(task.chunk_size));
    if (!got) return make_unexpected(ContainerError::io_error(std::move(got).error()));
    return *got;
  });
}

// Steps 1 to 3: a chunk that is stored as it is, is read straight into the frame and sealed there.
Result<ByteView, ContainerError> make_frame(const ChunkTask& task, ChunkBuffers& buffers) {
  ByteView stored;
  if (task.compressed) {
    const std::span<std::uint8_t> plain(buffers.plain.get(), task.chunk_size);
    KORVO_ASSIGN_OR_RETURN(const std::size_t n, read_chunk_again(task, plain));
    KORVO_ASSIGN_OR_RETURN(stored, buffers.frame.compress(ByteView(plain).first(n)));
  } else {
    KORVO_ASSIGN_OR_RETURN(const std::size_t n, read_chunk_again(task, buffers.frame.room()));
    stored = ByteView(buffers.frame.room()).first(n);
  }
  return buffers.frame.seal(*task.key, task.index, stored);
}

// Step 5: up to three attempts, pausing to a deadline taken when each outcome is known.
Result<void, ContainerError> post_with_retries(const ChunkTask& task, ByteView frame) {
  const std::string url = chunk_url(*task.base, *task.box_id, task.index);
  for (int attempt = 0;; ++attempt) {
    const auto outcome = post_chunk_once(task.client, url, frame);
    const bool last = attempt + 1 == kChunkAttempts;
    if (outcome && is_stored(*outcome)) return {};
    if (outcome && (!is_transient(*outcome) || last)) {
      return make_unexpected(
          network_error(fmt::format("chunk #{} HTTP {}", task.index, http_status_text(*outcome))));
    }
    if (!outcome && last) {
      return make_unexpected(
          network_error(fmt::format("chunk #{}: {}", task.index, outcome.error().text())));
    }
    sleep_until(std::chrono::steady_clock::now() + (attempt + 1) * kChunkRetryPause);
  }
}

}  // namespace

SharedFileKey make_shared_file_key(const FileKey& key) {
  return SharedFileKey(new FileKey(key.copy()), &release_shared_file_key);
}

void release_shared_file_key(const FileKey* key) {
  FileKey* owned = const_cast<FileKey*>(key);
  wipe_key(*owned);
  delete owned;
}

ChunkBuffers::ChunkBuffers(std::size_t chunk_size, bool compressed)
    : frame(chunk_size),
      plain(compressed ? std::make_unique_for_overwrite<std::uint8_t[]>(chunk_size) : nullptr) {}

ChunkBufferPool::Lease ChunkBufferPool::take() {
  {
    std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      std::unique_ptr<ChunkBuffers> buffers = std::move(free_.back());
      free_.pop_back();
      return Lease(*this, std::move(buffers));
    }
    // Room to give every set back without allocating, as a lease that ends cannot fail.
    free_.reserve(made_ + 1);
    ++made_;
  }
  return Lease(*this, std::make_unique<ChunkBuffers>(chunk_size_, compressed_));
}

void ChunkBufferPool::give_back(std::unique_ptr<ChunkBuffers> buffers) {
  std::lock_guard lock(mutex_);
  free_.push_back(std::move(buffers));
}

Result<void, ContainerError> upload_chunk(ChunkTask task) {
  KORVO_ASSIGN_OR_RETURN(
      const ChunkBufferPool::Lease buffers,
      catching_out_of_memory([&]() -> Result<ChunkBufferPool::Lease, ContainerError> {
        return task.buffers->take();
      }));
  KORVO_ASSIGN_OR_RETURN(const ByteView frame, make_frame(task, *buffers));
  // The manifest already announced this frame's hash: a file that changed since the first pass
  // would give a box that nobody can download.
  if (sha256_hex(frame) != (*task.frame_hashes)[task.index]) {
    return make_unexpected(file_changed_error());
  }
  return post_with_retries(task, frame);
}

}  // namespace korvo::net
