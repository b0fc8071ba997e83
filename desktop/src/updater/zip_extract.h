// Unpacking a zip package with libzip into a private folder, and finding its installer there.
//
// Nothing is ever written outside the folder: an entry whose name is absolute or has a ".."
// component, an entry that is a link or any other kind of special file, and an entry more than
// kMaxEntryDepth levels deep refuse the whole archive before anything of it is written. Names are
// split at "/" and at "\" alike. Files are created new (never over an existing file, never through
// a link), readable by their owner only.
//
// Threads: any thread; blocks on the disk.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "base/os_error.h"
#include "base/result.h"

namespace korvo::updater {

// How deep an entry may lie: its folders and its own name, 128 levels. An installer package
// holds its installer at the top and its payload a few levels down. On the system these packages
// are built for, a path of 260 characters (the classic limit that installers still meet) holds at
// most 128 levels even when every name is one letter, so no deeper tree can be installed there;
// refusing it keeps each entry's walk, and the removal of the folder, small.
inline constexpr std::size_t kMaxEntryDepth = 128;

// Unpacks the archive at `archive` into `folder`, which exists and is empty. Fails with the
// archive reader's message ("Not a zip archive", a CRC error), the operating system's error text,
// or "archive entry `{name}` points outside the extraction folder" / "... is a link" /
// "... is neither a file nor a folder" / "... is nested more than 128 levels deep".
Result<void, std::string> extract_zip(const std::filesystem::path& archive,
                                      const std::filesystem::path& folder);

// The first regular file of `folder`'s top level, in the order in which the system lists them,
// whose extension is exactly "exe" or "msi"; nothing when there is none.
Result<std::optional<std::filesystem::path>, OsError> find_installer(
    const std::filesystem::path& folder);

}  // namespace korvo::updater
