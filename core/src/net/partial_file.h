// PartialFile: the file that a download writes before it is checked, named "{name}.korvo.part".
//
// One download owns it at a time. It is opened without being cut, never through a symbolic link
// at its last component (a link planted under the partial name makes the opening fail with "Too
// many levels of symbolic links" and leaves the link's target as it was) and without waiting on
// something that is not a file: a FIFO, a device or a folder under the partial name is refused at
// once. The download then takes a write lock on it (an open-file-description lock, which also
// keeps apart two downloads of one process) and cuts it to length 0 only once it holds that lock
// and the name still names the locked file. So a partial file that another running download is
// writing is never taken over: the second download fails at once rather than waiting, which would
// hold a pool thread for as long as the other runs. A file left behind by a download that has
// ended holds no lock and is reused.
//
// The lock is held until the file is closed, which comes after its rename or removal: the
// download renames or removes the partial name only while it still names the file written here
// (same device and inode), so it never moves or deletes a file that another download put there.
//
// Appends go to the runtime's blocking pool and run while the caller goes on (the download
// requests its next chunk meanwhile); a failed write surfaces at the next append or at
// finish_writes(). A completed write gives its buffer back for the next chunk (take_spare), so a
// download cycles through two buffers. Nothing is forced to the disk.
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
  // Opens, locks and cuts to 0 the file at `path` (made when missing) on the blocking pool; Io on
  // failure, including a file that another download is writing and a name that holds anything
  // but a regular file. Nothing is removed on failure.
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
  // Renames the file onto `to`, replacing what is there, if the partial name still names it;
  // otherwise Io, and the file under the partial name is left alone. Io too when `to` no longer
  // names it just after the rename, so that success means `to` held exactly these bytes.
  Result<void, ContainerError> rename_onto(const std::filesystem::path& to);
  // Removes the partial name if it still names this file; failures are ignored.
  void remove();
  // Waits for any write still running, then closes the file and lets go of its lock.
  void close();

 private:
  PartialFile(std::filesystem::path path, OwnedFd fd, TaskRuntime& runtime)
      : path_(std::move(path)), fd_(std::move(fd)), runtime_(&runtime) {}

  // What a write hands back: its outcome and its buffer.
  struct Written {
    Result<void, OsError> outcome;
    Bytes buffer;
  };

  std::filesystem::path path_;
  OwnedFd fd_;
  TaskRuntime* runtime_ = nullptr;
  JoinHandle<Written> pending_;
  Bytes spare_;
};

}  // namespace korvo::net
