// The download: a box of the box API into a folder, checked before it gets its final name.
//
//   1 manifest            2 its two Base64 members     3 the inner header, opened with the key
//   4 the names           5 a streaming decoder
//   6 "{name}.korvo.part" opened and locked for this download, then cut to 0 (partial_file.h)
//   7 chunk by chunk, strictly in order: request, decode, append (its write overlapped with the
//     next request), event; the next request goes out only after this frame passed its checks
//   8 every write done    9 the decoder's final checks (size, root hash)
//  10 after a failure in 7 to 9 the partial file is removed, if its name still holds it
//  11 rename onto the final name, replacing a file of that name, if the partial name still holds
//     this download's file (on failure the partial file stays, complete and checked); the file
//     is closed, and its lock let go, only after 10 or 11
//  12-13 the MIME type of the first bytes and the executable flag
//
// Nothing from the server reaches the final name unchecked, and a success means the final name
// held exactly the bytes checked here. Memory holds one frame, its plaintext, the plaintext of
// the chunk before while it is written, and the first 8192 bytes of the file, whatever the file's
// size; the buffers are reused from chunk to chunk. The first failure ends the download; nothing
// is retried.
//
// Runs on a task of the runtime, blocking it for the whole download; file operations go to the
// blocking pool and events are sent from the calling thread. Borrows all its arguments.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/task_runtime.h"
#include "container/container_error.h"
#include "crypto/file_key.h"
#include "net/transfer_client.h"
#include "net/transfer_progress.h"

namespace korvo::net {

struct DownloadResult {
  std::string filename;  // the name used in the folder: the stored name made safe
  std::string mime;      // sniffed from the first bytes of the file
  std::uint64_t original_size = 0;
  bool executable = false;
};

// {"filename":...,"mime":...,"originalSize":N,"executable":false}
std::string download_result_json(const DownloadResult& result);

Result<DownloadResult, ContainerError> download_file(const TransferClient& client,
                                                     std::string_view box_id, const FileKey& key,
                                                     const std::filesystem::path& folder,
                                                     const EventEmitter& emit,
                                                     TaskRuntime& runtime);

}  // namespace korvo::net
