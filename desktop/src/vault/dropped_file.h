// A file in the drop folder as the watcher reads it and then gets rid of it.
//
// Linux has no mandatory locks, so a file can still be open in another program when the watcher
// comes to it. Both steps therefore take a write lease first: the kernel grants it only while no
// other descriptor of the file is open anywhere, so a file still being written is left for the next
// scan. Before the plaintext is overwritten and deleted, the path must still name the very file
// that was read, with the same device, inode, size and modification time. Only a regular file with
// one link, opened without following links, is ever overwritten; a link in the drop folder is
// removed, never written through.
//
// Watcher thread only. A lease that another program breaks raises SIGIO; the first call sets SIGIO
// to ignored unless something else in the process has already claimed it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>

#include "base/bytes.h"
#include "base/os_error.h"
#include "base/result.h"

namespace korvo::vault {

// Plaintexts of at most 128 MiB are overwritten with zeros before they are deleted.
inline constexpr std::uint64_t kMaxZeroedSize = 134'217'728;
inline constexpr std::size_t kZeroWriteSize = 65'536;

// What makes a file the same file: where it lives and what it looked like.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_sec = 0;
  std::int64_t mtime_nsec = 0;

  bool operator==(const FileIdentity&) const = default;
};

struct DroppedFile {
  Bytes content;
  FileIdentity identity;  // of the file the content came from, unchanged while it was read
};

// Reads the regular file at `path` (links followed) whole, while holding a write lease on it. Fails
// when the file is not regular, is larger than `max_size`, is open elsewhere, or changed while
// read.
Result<DroppedFile, OsError> read_dropped_file(const std::filesystem::path& path,
                                               std::uint64_t max_size);

enum class DisposeOutcome {
  kZeroedAndDeleted,
  kDeleted,       // not overwritten: a link, several links, read-only, or larger than 128 MiB
  kChanged,       // the path no longer names the unchanged file that was read; left in place
  kInUse,         // another program has the file open; left in place
  kDeleteFailed,  // the path could not be removed (it may have been overwritten already)
};

// Overwrites the plaintext read as `read` with zeros when that is safe, then deletes `path`.
DisposeOutcome dispose_dropped_file(const std::filesystem::path& path, const FileIdentity& read);

}  // namespace korvo::vault
