// PartialFile: the file that a download writes before it is checked, named "{name}.korvo.part".
//
// It is created new or cut to length 0, and never through a symbolic link at its last component:
// a link planted under the partial name makes the creation fail ("Too many levels of symbolic
// links") and leaves the link's target as it was. Appends go to the runtime's blocking pool and
// run while the caller goes on (the download requests its next chunk meanwhile); a failed write
// surfaces at the next append or at finish_writes(). A completed write gives its buffer back for
// the next chunk (take_spare), so a download cycles through two buffers. Nothing is forced to the
// disk.
//
// Ownership: owns its descriptor and at most one pending write, which the destructor waits for
// before closing. Threads: one caller at a time; the pending write runs on a pool thread.
#pragma once

#include <filesystem>
#include <utility>

#include "base/bytes.h"
#include "base/os_error.h"
#include "base/posix_file.h"
#include "base/result.h"
#include "base/task.h"
#include "base/task_runtime.h"
#include "container/container_error.h"

namespace korvo::net {

inline constexpr std::string_view kPartialSuffix = ".korvo.part";

class PartialFile {
 public:
  // Creates the file (or cuts an existing one to 0) on the blocking pool; Io on failure.
  static Result<PartialFile, ContainerError> create(const std::filesystem::path& path,
                                                    TaskRuntime& runtime);

  PartialFile(PartialFile&& other) noexcept = default;
  PartialFile& operator=(PartialFile&&) = delete;
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  ~PartialFile();

  // Waits for the previous write (Io when it failed), then hands `bytes` to the pool.
  Result<void, ContainerError> append(Bytes bytes);
  // The buffer of the last completed write, emptied but with its storage, to fill for the next
  // append; an empty buffer when there is none.
  Bytes take_spare() { return std::exchange(spare_, Bytes()); }
  // Waits until every write has completed; Io when the last one failed.
  Result<void, ContainerError> finish_writes();
  // Waits for any write still running, then closes the file.
  void close();

 private:
  PartialFile(OwnedFd fd, TaskRuntime& runtime) : fd_(std::move(fd)), runtime_(&runtime) {}

  // What a write hands back: its outcome and its buffer.
  struct Written {
    Result<void, OsError> outcome;
    Bytes buffer;
  };

  OwnedFd fd_;
  TaskRuntime* runtime_ = nullptr;
  JoinHandle<Written> pending_;
  Bytes spare_;
};

}  // namespace korvo::net
