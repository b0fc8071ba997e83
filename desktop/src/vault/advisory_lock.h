// Exclusive advisory locks (flock) on folders, that keep the watchers of one drive folder out of
// each other's way. The kernel drops a lock with its descriptor, so a lock goes with its process
// however that ends, and no stale lock ever outlives it. A folder is locked through a descriptor of
// its own, so no lock leaves a file behind.
//
// Two uses: the Vault folder is locked by a watcher from choosing a vault name until the file is
// committed under it, so two watchers never pick one name; and the drive folder is locked by the
// one watcher of that folder for as long as it runs. A lock that cannot be had on a file system
// without locks is treated as held: the watcher then works as if it were alone. Move-only; one
// owner; any thread.
#pragma once

#include <filesystem>

#include "base/os_error.h"
#include "base/posix_file.h"
#include "base/result.h"

namespace korvo::vault {

class AdvisoryLock {
 public:
  // Waits until the lock on `folder` is free and takes it.
  static AdvisoryLock wait_on_folder(const std::filesystem::path& folder);
  // Takes the lock on `folder` if nobody holds it; fails with EWOULDBLOCK when someone does, and
  // with the system's error when the folder cannot be opened.
  static Result<AdvisoryLock, OsError> try_on_folder(const std::filesystem::path& folder);
  // Removes the file `path` unless someone holds a lock on it (or it is not a regular file).
  static void remove_unheld_file(const std::filesystem::path& path);

 private:
  explicit AdvisoryLock(OwnedFd fd) : fd_(std::move(fd)) {}
  OwnedFd fd_;
};

}  // namespace korvo::vault
