// The `path` group of the built-in commands (builtin_groups.h).
#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <vector>

#include "base/app_version.h"
#include "json/json_writer.h"
#include "platform/user_folders.h"
#include "shell/builtin_groups.h"
#include "shell/path_helpers.h"

namespace korvo::shell {
namespace {

using platform::UserFolder;

// The folder kinds by the numbers that pages name them with, 1 to 23.
constexpr std::array<UserFolder, 23> kFolderNumbers = {
    UserFolder::kAudio,     UserFolder::kCache,    UserFolder::kConfig,       UserFolder::kData,
    UserFolder::kLocalData, UserFolder::kDocument, UserFolder::kDownload,     UserFolder::kPicture,
    UserFolder::kPublic,    UserFolder::kVideo,    UserFolder::kResource,     UserFolder::kTemp,
    UserFolder::kAppConfig, UserFolder::kAppData,  UserFolder::kAppLocalData, UserFolder::kAppCache,
    UserFolder::kAppLog,    UserFolder::kDesktop,  UserFolder::kExecutable,   UserFolder::kFont,
    UserFolder::kHome,      UserFolder::kRuntime,  UserFolder::kTemplate,
};

// Only an array whose items are all strings is accepted. The loop stops at the first non-string,
// and the size comparison then rejects the array. An empty array gives an empty list; a missing
// key or a non-array fails with the same message.
Result<std::vector<std::string>, std::string> text_list(app::CommandCall& call,
                                                        std::string_view key) {
  const json::JsonValue value = call.args().any_value(key);
  std::vector<std::string> texts;
  if (value.is_array()) {
    for (const json::JsonValue& item : value.as_array()) {
      if (!item.is_string()) break;
      texts.push_back(item.as_string());
    }
    if (texts.size() == value.as_array().size()) return texts;
  }
  return make_unexpected(call.args().error(key, "expected an array of strings"));
}

// Turns a helper's optional result into a JSON string, or into an error naming the missing part,
// such as "the path has no extension".
app::CommandResult answer(const std::optional<std::string>& part, std::string_view what) {
  if (!part) return make_unexpected(fmt::format("the path has no {}", what));
  return app::string_json(*part);
}

app::CommandResult path_basename_body(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(const std::string path, call.args().required_text("path"));
  // `ext` is optional, and it is passed as given to path_basename.
  KORVO_ASSIGN_OR_RETURN(const std::optional<std::string> ext, call.args().optional_text("ext"));
  return answer(path_basename(path, ext), "file name");
}

app::CommandResult path_dirname_body(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(const std::string path, call.args().required_text("path"));
  return answer(path_dirname(path), "parent folder");
}

app::CommandResult path_extname_body(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(const std::string path, call.args().required_text("path"));
  return answer(path_extname(path), "extension");
}

app::CommandResult path_is_absolute_body(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(const std::string path, call.args().required_text("path"));
  // The answer is a bare JSON boolean.
  return app::JsonText{is_absolute_path(path) ? "true" : "false"};
}

app::CommandResult path_join_body(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(const std::vector<std::string> paths, text_list(call, "paths"));
  return app::string_json(join_paths(paths));
}

app::CommandResult path_normalize_body(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(const std::string path, call.args().required_text("path"));
  return app::string_json(normalize_path(path));
}

// The items are resolved against the process's current folder; if that cannot be read, the error
// message includes the system's reason.
app::CommandResult path_resolve_body(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(const std::vector<std::string> paths, text_list(call, "paths"));
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return make_unexpected("the current folder is unknown: " + ec.message());
  return app::string_json(resolve_paths(paths, cwd.string()));
}

// `directory` (1 to 23) and an optional relative `path` below it.
app::CommandResult path_resolve_directory_body(app::CommandCall& call) {
  // The range is 1 to the table's size (23), so number - 1 always indexes kFolderNumbers. For
  // example, directory 2 picks kFolderNumbers[1], kCache.
  KORVO_ASSIGN_OR_RETURN(const std::int64_t number,
                         required_integer(call, "directory", 1, kFolderNumbers.size()));
  KORVO_ASSIGN_OR_RETURN(const std::optional<std::string> below, call.args().optional_text("path"));
  const std::optional<std::filesystem::path> folder =
      platform::user_folder(kFolderNumbers[static_cast<std::size_t>(number - 1)], kAppIdentifier);
  if (!folder) return make_unexpected(std::string("this desktop has no such folder"));
  // A missing or empty `path` answers the folder itself.
  if (!below || below->empty()) return app::string_json(folder->string());
  const std::string parts[] = {folder->string(), *below};
  // The folder and the relative part are resolved with "/" as the base, not the process's current
  // folder as `resolve` uses.
  return app::string_json(resolve_paths(parts, "/"));
}

}  // namespace

std::span<const BuiltinBody> path_builtins() {
  using app::CommandMode;
  // Every path body runs sync.
  static constexpr BuiltinBody kBodies[] = {
      {"basename", CommandMode::kSync, &path_basename_body},
      {"dirname", CommandMode::kSync, &path_dirname_body},
      {"extname", CommandMode::kSync, &path_extname_body},
      {"is_absolute", CommandMode::kSync, &path_is_absolute_body},
      {"join", CommandMode::kSync, &path_join_body},
      {"normalize", CommandMode::kSync, &path_normalize_body},
      {"resolve", CommandMode::kSync, &path_resolve_body},
      {"resolve_directory", CommandMode::kSync, &path_resolve_directory_body},
  };
  return kBodies;
}

}  // namespace korvo::shell
