#include "updater/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "base/posix_file.h"

namespace korvo::updater {
namespace {

// One folder on the way down: how its parent names it, what it is, and the subfolders of it that
// are still to be removed.
struct Level {
  std::string name;
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<std::string> folders;
};

Result<OwnedFd, OsError> open_folder(int parent, const char* name) {
  OwnedFd folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return make_unexpected(last_os_error());
  return folder;
}

Result<struct stat, OsError> identify(int folder) {
  struct stat info {};
  if (::fstat(folder, &info) != 0) return make_unexpected(last_os_error());
  return info;
}

bool is_folder_entry(int folder, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat info {};
  return ::fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

// Lists the open `folder` once, removes everything in it that is not a folder, and returns the
// level with its subfolders' names. The listing reads a second descriptor of its own.
Result<Level, OsError> clear_files(int folder, std::string name) {
  KORVO_ASSIGN_OR_RETURN(const struct stat info, identify(folder));
  Level level{std::move(name), info.st_dev, info.st_ino, {}};
  std::vector<std::string> files;
  {
    const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return make_unexpected(last_os_error());
    DIR* listing = ::fdopendir(copy);
    if (listing == nullptr) {
      const OsError error = last_os_error();
      ::close(copy);
      return make_unexpected(error);
    }
    while (true) {
      errno = 0;
      const dirent* entry = ::readdir(listing);
      if (entry == nullptr) break;
      const std::string_view entry_name(entry->d_name);
      if (entry_name == "." || entry_name == "..") continue;
      (is_folder_entry(folder, *entry) ? level.folders : files).emplace_back(entry_name);
    }
    const int read_error = errno;
    ::closedir(listing);
    if (read_error != 0) return make_unexpected(os_error_from(read_error));
  }
  for (const std::string& file : files) {
    if (::unlinkat(folder, file.c_str(), 0) != 0 && errno != ENOENT) {
      return make_unexpected(last_os_error());
    }
  }
  return level;
}

}  // namespace

Result<void, OsError> remove_tree(const std::filesystem::path& folder) {
  auto top = open_folder(AT_FDCWD, folder.c_str());
  if (!top) {
    if (top.error().code == ENOENT) return {};
    return make_unexpected(top.error());
  }
  OwnedFd current = std::move(*top);
  std::vector<Level> levels;
  KORVO_ASSIGN_OR_RETURN(Level first, clear_files(current.get(), {}));
  levels.push_back(std::move(first));

  while (true) {
    Level& level = levels.back();
    if (!level.folders.empty()) {
      // Down into the next subfolder; its parent's descriptor goes.
      std::string name = std::move(level.folders.back());
      level.folders.pop_back();
      auto child = open_folder(current.get(), name.c_str());
      if (!child && child.error().code == ENOENT) continue;
      if (!child) return make_unexpected(child.error());
      current = std::move(*child);
      KORVO_ASSIGN_OR_RETURN(Level next, clear_files(current.get(), std::move(name)));
      levels.push_back(std::move(next));
      continue;
    }
    if (levels.size() == 1) break;

    // This folder is empty: back up to the folder it was entered from, and remove it there.
    KORVO_ASSIGN_OR_RETURN(OwnedFd parent, open_folder(current.get(), ".."));
    KORVO_ASSIGN_OR_RETURN(const struct stat info, identify(parent.get()));
    const Level& expected = levels[levels.size() - 2];
    if (info.st_dev != expected.device || info.st_ino != expected.inode) {
      return make_unexpected(custom_os_error("the folder moved while it was being removed"));
    }
    current = std::move(parent);
    const std::string name = std::move(levels.back().name);
    levels.pop_back();
    if (::unlinkat(current.get(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
      return make_unexpected(last_os_error());
    }
  }
  current.reset();
  if (::rmdir(folder.c_str()) != 0 && errno != ENOENT) return make_unexpected(last_os_error());
  return {};
}

}  // namespace korvo::updater
