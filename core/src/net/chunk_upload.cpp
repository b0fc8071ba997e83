#include "net/chunk_upload.h"

#include <fmt/format.h>

#include "base/task_timer.h"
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

// Step 1: the chunk as the file holds it now, read into a buffer of the chunk size.
Result<Bytes, ContainerError> read_chunk_again(const ChunkTask& task) {
  return run_file_operation(*task.runtime, [&]() -> Result<Bytes, ContainerError> {
    auto file = SourceFile::open(*task.path);
    if (!file) return make_unexpected(ContainerError::io_error(std::move(file).error()));
    Bytes buffer(task.chunk_size);
    auto got = file->read_at(task.index * task.chunk_size, buffer);
    if (!got) return make_unexpected(ContainerError::io_error(std::move(got).error()));
    buffer.resize(*got);
    return buffer;
  });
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

Result<void, ContainerError> upload_chunk(ChunkTask task) {
  KORVO_ASSIGN_OR_RETURN(const Bytes chunk, read_chunk_again(task));
  Bytes frame;
  KORVO_RETURN_IF_ERROR(make_chunk_frame(*task.key, task.index, chunk, task.compressed, frame));
  // The manifest already announced this frame's hash: a file that changed since the first pass
  // would give a box that nobody can download.
  if (sha256_hex(frame) != (*task.frame_hashes)[task.index]) {
    return make_unexpected(file_changed_error());
  }
  return post_with_retries(task, frame);
}

}  // namespace korvo::net
