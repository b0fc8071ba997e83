/*
 * Finds the per-user folder of drive-letter links and checks it with lstat before use, so a
 * symbolic link, another user's folder, or a folder writable by group or others is refused.
 */
#include "platform/linux/drive_links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace korvo::platform {

std::filesystem::path drive_links_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset or relative XDG_RUNTIME_DIR falls back to /tmp with the user id: uid 1000 gives
  // /tmp/korvo-drives-1000.
  if (runtime != nullptr && runtime[0] == '/') {
    return std::filesystem::path(runtime) / "korvo-drives";
  }
  return std::filesystem::path("/tmp") / ("korvo-drives-" + std::to_string(::geteuid()));
}

std::filesystem::path drive_link_path(char letter) {
  return drive_links_dir() / std::string(1, letter);
}

Result<std::filesystem::path, OsError> open_drive_links_dir(bool create) {
  std::filesystem::path dir = drive_links_dir();
  // An existing entry is accepted here; the lstat below judges it.
  if (create && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return make_unexpected(last_os_error());
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return make_unexpected(last_os_error());
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
    return make_unexpected(custom_os_error("drive link folder " + dir.string() +
                                           " is not a private folder of this user"));
  }
  return dir;
}

}  // namespace korvo::platform
