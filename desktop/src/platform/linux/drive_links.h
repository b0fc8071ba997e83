// The folder of drive-letter links: one symbolic link per mapped letter, named after the letter
// ("S") and pointing at the mapped folder. It lies in the per-user runtime folder, so mappings
// vanish at logout: $XDG_RUNTIME_DIR/korvo-drives, or /tmp/korvo-drives-{uid} when no runtime
// folder is set. Shared by the drive platform and the `subst` stand-in program.
//
// Stateless; reads the environment at each call; any thread.
#pragma once

#include <filesystem>

#include "base/os_error.h"
#include "base/result.h"

namespace korvo::platform {

// Where the links are; creates nothing.
std::filesystem::path drive_links_dir();

// The link of one letter (an upper-case ASCII letter) in drive_links_dir().
std::filesystem::path drive_link_path(char letter);

// Checks that the folder is a real folder (not a link) owned by this user and writable by no one
// else, so that no other user can plant mappings in it. With `create`, makes it (mode 0700) first
// when it is missing.
Result<std::filesystem::path, OsError> open_drive_links_dir(bool create);

}  // namespace korvo::platform
