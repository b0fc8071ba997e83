// user_folder() from the XDG base and user folders, as GLib reads them.
#include <glib.h>

#include <string>
#include <system_error>

#include "platform/user_folders.h"

namespace korvo::platform {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> special(GUserDirectory kind) {
  const char* dir = g_get_user_special_dir(kind);
  // A null means that the user folder is not configured, and the result is nothing.
  if (dir == nullptr) return std::nullopt;
  return fs::path(dir);
}

std::optional<fs::path> non_empty(const char* dir) {
  // Null and empty both count as absent, so an empty setting never yields the relative path "".
  if (dir == nullptr || *dir == '\0') return std::nullopt;
  return fs::path(dir);
}

// `dir` / `below`, when there is a `dir`.
std::optional<fs::path> under(const char* dir, const fs::path& below) {
  // With dir "/home/u/.local/share" and below "app/logs", the result is
  // "/home/u/.local/share/app/logs".
  std::optional<fs::path> base = non_empty(dir);
  if (!base) return std::nullopt;
  return *base / below;
}

}  // namespace

std::optional<fs::path> user_folder(UserFolder folder, std::string_view app_identifier) {
  // Copied once into a std::string, so that it can be a path component for the kApp* cases.
  const std::string app(app_identifier);
  switch (folder) {
    case UserFolder::kAudio:
      return special(G_USER_DIRECTORY_MUSIC);
    case UserFolder::kCache:
      return non_empty(g_get_user_cache_dir());
    case UserFolder::kConfig:
      return non_empty(g_get_user_config_dir());
    case UserFolder::kData:
    // Both cases give the same data folder.
    case UserFolder::kLocalData:
      return non_empty(g_get_user_data_dir());
    case UserFolder::kDocument:
      return special(G_USER_DIRECTORY_DOCUMENTS);
    case UserFolder::kDownload:
      return special(G_USER_DIRECTORY_DOWNLOAD);
    case UserFolder::kPicture:
      return special(G_USER_DIRECTORY_PICTURES);
    case UserFolder::kPublic:
      return special(G_USER_DIRECTORY_PUBLIC_SHARE);
    case UserFolder::kVideo:
      return special(G_USER_DIRECTORY_VIDEOS);
    case UserFolder::kResource: {
      std::error_code ec;
      // The folder of the running program, found from /proc/self/exe. If the link cannot be read,
      // the result is nothing.
      const fs::path program = fs::read_symlink("/proc/self/exe", ec);
      if (ec) return std::nullopt;
      return program.parent_path();
    }
    case UserFolder::kTemp:
      return non_empty(g_get_tmp_dir());
    case UserFolder::kAppConfig:
      return under(g_get_user_config_dir(), app);
    case UserFolder::kAppData:
    case UserFolder::kAppLocalData:
      return under(g_get_user_data_dir(), app);
    case UserFolder::kAppCache:
      return under(g_get_user_cache_dir(), app);
    case UserFolder::kAppLog:
      // Logs go below the app's data folder: with app "x", the result is the data folder followed
      // by "x/logs".
      return under(g_get_user_data_dir(), fs::path(app) / "logs");
    case UserFolder::kDesktop:
      return special(G_USER_DIRECTORY_DESKTOP);
    case UserFolder::kExecutable:
      // Built from the home folder, not from an XDG getter: with home "/home/u", the result is
      // "/home/u/.local/bin".
      return under(g_get_home_dir(), fs::path(".local") / "bin");
    case UserFolder::kFont:
      return under(g_get_user_data_dir(), "fonts");
    case UserFolder::kHome:
      return non_empty(g_get_home_dir());
    case UserFolder::kRuntime:
      return non_empty(g_get_user_runtime_dir());
    case UserFolder::kTemplate:
      return special(G_USER_DIRECTORY_TEMPLATES);
  }
  // Reached only for a value outside the enum's named cases.
  return std::nullopt;
}

}  // namespace korvo::platform
