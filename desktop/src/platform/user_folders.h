// The user's standard folders, as a desktop names them, and the program's own folders among them.
//
// Threads: any (the answers are read from the environment and the user's folder settings).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace korvo::platform {

enum class UserFolder {
  kAudio,
  kCache,
  kConfig,
  kData,
  kLocalData,
  kDocument,
  kDownload,
  kPicture,
  kPublic,
  kVideo,
  kResource,  // the folder that holds the program
  kTemp,
  kAppConfig,  // the program's own folder under kConfig, named by its identifier
  kAppData,
  kAppLocalData,
  kAppCache,
  kAppLog,
  kDesktop,
  kExecutable,  // where the user's own programs go
  kFont,
  kHome,
  kRuntime,
  kTemplate,
};

// The folder, or nothing when this desktop has none of that kind. Nothing is created.
std::optional<std::filesystem::path> user_folder(UserFolder folder,
                                                 std::string_view app_identifier);

}  // namespace korvo::platform
