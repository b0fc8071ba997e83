// A file in the drop folder as the watcher reads it and then gets rid of it.
//
// Linux has no mandatory locks, so a file can still be open in another program when the watcher
// comes to it. Both steps therefore take a write lease first: the kernel grants it only while no
// other descriptor of the file is open anywhere, so a file still being written is left for the next
// scan. Another program's open() while the lease is held breaks it: that open waits, and a new
// version is on its way, so both steps let go at once and leave the file for a later pass.
//
// The plaintext is removed by identity, not by name. The disposal moves the name aside to a private
// name in the same folder, checks that what it moved is the very file that was read (device, inode,
// size, modification and change time), and only then deletes it; whatever else it finds there (a
// new version that an editor renamed over the path) goes back under its name. Only a regular file
// with one link, opened without following links, is ever overwritten, after its last name is gone;
// a link in the drop folder is removed, never written through.
//
// Watcher thread only. A lease that another program breaks raises SIGIO; the first call sets SIGIO
// to ignored unless something else in the process has already claimed it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>

#include "base/bytes.h"
#include "base/os_error.h"
#include "base/posix_file.h"
#include "base/result.h"

namespace korvo::vault {

// Plaintexts of at most 128 MiB are overwritten with zeros before they are deleted.
inline constexpr std::uint64_t kMaxZeroedSize = 134'217'728;
inline constexpr std::size_t kZeroWriteSize = 65'536;

// What makes a file the same file: where it lives and what it looked like. The change time is part
// of it because no program can set it back: a file rewritten in place to the same length with its
// modification time restored (touch -r, cp -p, rsync --inplace -t) still tells by it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_sec = 0;
  std::int64_t mtime_nsec = 0;
  std::int64_t ctime_sec = 0;
  std::int64_t ctime_nsec = 0;

  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const struct stat& st);

struct DroppedFile {
  Bytes content;
  FileIdentity identity;  // of the file the content came from, unchanged while it was read
};

// A dropped file opened for reading under a write lease, to be read by position (several threads
// may read at once). The lease holds until the object goes.
struct OpenDroppedFile {
  OwnedFd fd;
  FileIdentity identity;  // as it was when the lease was taken
};

// Opens the regular file at `path` (links followed) under a write lease. Fails when the file is not
// regular, is larger than `max_size`, or is open elsewhere.
Result<OpenDroppedFile, OsError> open_dropped_file(const std::filesystem::path& path,
                                                   std::uint64_t max_size);

// After reading: fails when the file is no longer what was opened, or when another program opened
// it meanwhile (it waits to write a new version, the one to seal on a later pass).
Result<void, OsError> check_unchanged(const OpenDroppedFile& file);

// Reads the regular file at `path` (links followed) whole, while holding a write lease on it. Fails
// when the file is not regular, is larger than `max_size`, is open elsewhere, or changed while
// read.
Result<DroppedFile, OsError> read_dropped_file(const std::filesystem::path& path,
                                               std::uint64_t max_size);

enum class DisposeOutcome {
  kZeroedAndDeleted,
  kDeleted,       // not overwritten: a link, several links, read-only, or larger than 128 MiB
  kChanged,       // the path no longer names the unchanged file that was read; left in place
  kInUse,         // another program has the file open or is opening it; left in place
  kDeleteFailed,  // the path could not be removed (it may have been overwritten already)
};

// Runs while a disposal holds its lease on the file, before anything is removed, with the leased
// descriptor: where a test stands in for another program.
using LeaseHeldProbe = std::function<void(int leased_fd)>;

// Puts back what the disposal of another process left aside in `drop_dir`, when that process ended
// between moving a file aside and deleting it or putting it back: under the file's own name (or the
// first free numbered one), or as "recovered-{pid}-{n}" when the aside name could not carry it. The
// file may be in the Vault already or may be a version that is not; either way a later pass vaults
// it rather than leave a plaintext hidden in the folder. Files of this process and of processes
// still running are left alone.
void restore_set_aside_files(const std::filesystem::path& drop_dir);

// Overwrites the plaintext read as `read` with zeros when that is safe, then deletes `path`. When
// another program opened the file while the disposal had moved it aside, the file goes back
// unchanged but with a new change time; `left_as`, when given, then receives its identity now, for
// the next attempt to compare with.
//
// The zeros are flushed to disk before the file is let go, unless `unflushed` is given: then the
// descriptor of a zeroed file goes there instead, for the caller to flush together with others
// (one flush for many files) and close.
DisposeOutcome dispose_dropped_file(const std::filesystem::path& path, const FileIdentity& read,
                                    FileIdentity* left_as = nullptr,
                                    const LeaseHeldProbe& probe = {}, OwnedFd* unflushed = nullptr);

}  // namespace korvo::vault
