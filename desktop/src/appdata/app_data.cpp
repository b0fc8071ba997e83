#include "appdata/app_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "base/os_error.h"
#include "base/posix_file.h"
#include "base/utf8.h"

namespace korvo::appdata {
namespace {

// An environment variable that is set and valid Unicode.
std::optional<std::string_view> text_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string_view(value);
}

// Where per-user application data goes: the folder that KorvoChat is created in.
std::filesystem::path app_data_base() {
  if (auto local = text_variable("LOCALAPPDATA")) return std::filesystem::path(*local);
  // Relative XDG paths are to be ignored, as the base-directory rules say.
  if (auto xdg = text_variable("XDG_DATA_HOME"); xdg && xdg->starts_with('/')) {
    return std::filesystem::path(*xdg);
  }
  if (auto home = text_variable("HOME"); home && home->starts_with('/')) {
    return std::filesystem::path(*home) / ".local" / "share";
  }
  return ".";
}

bool is_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Folders made here are the user's alone, as per-user data folders are meant to be: plaintext
// waits in DropToEncrypt and decrypted files land in Inbox.
constexpr mode_t kFolderMode = 0700;

// mkdir -p that reports the first failing mkdir's own error: a file in the way of the last folder
// is "File exists", not a generic message. Folders that exist already are left as they are.
Result<void, OsError> create_dir_all(const std::filesystem::path& path) {
  if (path.empty()) return {};
  if (::mkdir(path.c_str(), kFolderMode) == 0) return {};
  int error = errno;
  if (error == ENOENT) {
    const std::filesystem::path parent = path.parent_path();
    if (!parent.empty() && parent != path) {
      KORVO_RETURN_IF_ERROR(create_dir_all(parent));
      if (::mkdir(path.c_str(), kFolderMode) == 0) return {};
      error = errno;
    }
  }
  if (is_folder(path)) return {};  // made meanwhile, or already there
  return make_unexpected(os_error_from(error));
}

// Best effort: a read-me that cannot be written is no reason to refuse the drive.
void write_readme(const std::filesystem::path& path) {
  OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd) (void)write_all(fd.get(), as_bytes(kReadmeText));
}

}  // namespace

std::filesystem::path app_data_dir() { return app_data_base() / kAppDataFolderName; }

std::filesystem::path drive_root() { return app_data_dir() / kDriveFolderName; }

Result<void, std::string> ensure_drive_layout(const std::filesystem::path& root) {
  for (std::string_view folder : {kInboxFolderName, kVaultFolderName, kDropFolderName}) {
    auto made = create_dir_all(root / folder);
    if (!made) return make_unexpected(made.error().text());
  }
  const std::filesystem::path readme = root / kReadmeFileName;
  struct stat st {};
  if (::stat(readme.c_str(), &st) != 0) write_readme(readme);
  return {};
}

}  // namespace korvo::appdata
