// Removing a folder and everything in it, however deep, with a bounded number of descriptors.
//
// A recursive removal that keeps each level's folder open (std::filesystem::remove_all does)
// runs out of descriptors in a tree deeper than the process may open files, and one that works
// by whole paths (nftw) fails once a path passes PATH_MAX. This one holds at most two descriptors
// at any time: it lists a folder once, removes its files, keeps the names of its subfolders, and
// goes down into them one at a time; it comes back up through "..", which must be the folder it
// went down from (same device and inode), so that a tree moved meanwhile is never removed from
// somewhere else. Links are removed, never followed.
//
// Any thread; blocks on the disk.
#pragma once

#include <filesystem>

#include "base/os_error.h"
#include "base/result.h"

namespace korvo::updater {

// Removes `folder` and its contents. A folder that is already gone is no error. Fails with the
// system's error, or "the folder moved while it was being removed".
Result<void, OsError> remove_tree(const std::filesystem::path& folder);

}  // namespace korvo::updater
