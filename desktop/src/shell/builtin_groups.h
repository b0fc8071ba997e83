// The bodies of the built-in commands, group by group, and the readers of the arguments that they
// share. builtin_commands.cpp puts them into the table under their full names; a granted command
// that no group lists answers that it is not supported on this platform.
//
//   app           name, version, identifier, the host's version, bundle type, multiple windows
//   event         emit to every window, emit_to one window, listen / unlisten (ids for the page)
//   path          the pure helpers (path_helpers.h) and the user's standard folders
//   image         new, from_bytes, from_path (PNG), rgba, size, over the page's ImageStore
//   resources     close an image
//   window        state queries of a window (by `label`, else the calling one), the screens and
//                 the pointer; the maximize toggle
//   webview       the web views (one per window, filling it) and the developer-tools toggle
//   dialog        open and save: file choosers modal to the calling window
//   notification  show / notify through the notification facility; permission queries: granted
//   updater       check, and download_and_install, through the updater
//
// Bodies of the command-table kind (app/command.h). Threads: as each mode says.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/command.h"
#include "app/command_call.h"
#include "base/bytes.h"
#include "base/result.h"
#include "shell/image_store.h"

namespace korvo::shell {

struct BuiltinBody {
  std::string_view command;  // without "plugin:{group}|"
  app::CommandMode mode;
  app::CommandBody body;
};

std::span<const BuiltinBody> app_builtins();
std::span<const BuiltinBody> event_builtins();
std::span<const BuiltinBody> path_builtins();
std::span<const BuiltinBody> image_builtins();
std::span<const BuiltinBody> resources_builtins();
std::span<const BuiltinBody> window_builtins();
std::span<const BuiltinBody> webview_builtins();
std::span<const BuiltinBody> dialog_builtins();
std::span<const BuiltinBody> notification_builtins();
std::span<const BuiltinBody> updater_builtins();

// "{name} is not supported on this platform"
app::CommandResult unsupported_builtin(app::CommandCall& call);

// The images of the pages, for the whole process.
ImageStore& page_images();

// Readers of arguments that the groups share; failures as app/arguments.h words them.
Result<std::int64_t, std::string> required_integer(const app::CommandCall& call,
                                                   std::string_view key, std::int64_t min,
                                                   std::int64_t max);
// An array of numbers 0 to 255.
Result<Bytes, std::string> required_bytes(const app::CommandCall& call, std::string_view key);
// The window named by `label`, or the calling page's window when there is none.
Result<std::string, std::string> target_window_label(const app::CommandCall& call);

}  // namespace korvo::shell
