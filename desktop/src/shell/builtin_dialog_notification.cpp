// The `dialog`, `notification` and `updater` groups of the built-in commands (builtin_groups.h):
// each goes through its facility.
#include <fmt/format.h>

#include "json/json_writer.h"
#include "shell/builtin_groups.h"
#include "updater/update_commands.h"

namespace korvo::shell {
namespace {

// The dialog's `options` object: title, filters [{name, extensions}], defaultPath, multiple,
// directory; anything missing keeps the default.
Result<platform::FileDialogOptions, std::string> dialog_options(app::CommandCall& call) {
  // The options start from their defaults, bound to the calling page's window label. A null
  // `options` returns them unchanged, with no title, no filters, single choice and files rather
  // than folders.
  platform::FileDialogOptions options;
  options.window_label = call.page().window_label;
  const json::JsonValue given = call.args().any_value("options");
  if (given.is_null()) return options;
  if (!given.is_object())
    return make_unexpected(call.args().error("options", "expected an object"));
  // Members are read through their own Arguments over the object, so errors about them are worded
  // like top-level argument errors under the same command.
  const app::Arguments members(call.command(), given);
  KORVO_ASSIGN_OR_RETURN(const std::optional<std::string> title, members.optional_text("title"));
  // A missing title becomes the empty string, while `defaultPath` below stays an optional.
  options.title = title.value_or("");
  KORVO_ASSIGN_OR_RETURN(options.default_path, members.optional_text("defaultPath"));
  KORVO_ASSIGN_OR_RETURN(const std::optional<bool> multiple, members.optional_bool("multiple"));
  options.multiple = multiple.value_or(false);
  KORVO_ASSIGN_OR_RETURN(const std::optional<bool> directory, members.optional_bool("directory"));
  options.directory = directory.value_or(false);
  // Filters are read last, so a bad scalar member fails first. A missing or null `filters` leaves
  // the list empty.
  const json::JsonValue filters = members.any_value("filters");
  if (filters.is_null()) return options;
  // One message covers every malformed filter case: `filters` not an array, an entry without a
  // string `name` or an array `extensions`, or a non-string extension. The first bad entry fails
  // the whole call, and no partial list is kept. For example, [{name: "Images", extensions:
  // ["png", 3]}] fails at the 3.
  const std::string bad = members.error("filters", "expected [{name, extensions: [text]}]");
  if (!filters.is_array()) return make_unexpected(bad);
  for (const json::JsonValue& filter : filters.as_array()) {
    const json::JsonValue* name = filter.find("name");
    const json::JsonValue* extensions = filter.find("extensions");
    if (name == nullptr || !name->is_string() || extensions == nullptr || !extensions->is_array()) {
      return make_unexpected(bad);
    }
    // Extensions start empty and are filled below, so `extensions: []` is accepted and gives a
    // filter with no extensions.
    platform::FileFilter made{name->as_string(), {}};
    for (const json::JsonValue& extension : extensions->as_array()) {
      if (!extension.is_string()) return make_unexpected(bad);
      made.extensions.push_back(extension.as_string());
    }
    options.filters.push_back(std::move(made));
  }
  return options;
}

// Null when cancelled; one path, or with `multiple` a list of paths.
app::CommandResult dialog_open(app::CommandCall& call) {
  // call.dialogs() can fail, and its error is returned before any argument is read.
  KORVO_ASSIGN_OR_RETURN(platform::Dialogs * dialogs, call.dialogs());
  KORVO_ASSIGN_OR_RETURN(const platform::FileDialogOptions options, dialog_options(call));
  KORVO_ASSIGN_OR_RETURN(const auto chosen, dialogs->open(options));
  // An empty optional from open() means the user cancelled, and the answer is JSON null rather
  // than an error.
  if (!chosen) return app::null_json();
  // Without `multiple` the answer is the first path as a bare JSON string, not a one-element
  // array.
  if (!options.multiple) return app::string_json(chosen->front());
  // With `multiple` the answer is always an array, even when only one path was chosen.
  json::JsonWriter out;
  out.begin_array();
  for (const std::string& path : *chosen) out.string(path);
  return app::JsonText{out.end_array().take()};
}

// Save reads the same options but forces single choice and files only, so a page's `multiple` or
// `directory` has no effect here. It answers null on cancel, else the chosen path as a string.
app::CommandResult dialog_save(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(platform::Dialogs * dialogs, call.dialogs());
  KORVO_ASSIGN_OR_RETURN(platform::FileDialogOptions options, dialog_options(call));
  options.multiple = false;
  options.directory = false;
  // Errors from the dialog itself pass through unchanged.
  KORVO_ASSIGN_OR_RETURN(const std::optional<std::string> chosen, dialogs->save(options));
  if (!chosen) return app::null_json();
  return app::string_json(*chosen);
}

// `options`: {title, body}; the title is required, the body may be missing.
app::CommandResult notification_notify(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(platform::Notifier * notifier, call.notifier());
  const json::JsonValue given = call.args().any_value("options");
  // Unlike the dialogs, a missing or null `options` is an error here, because only an object
  // passes.
  if (!given.is_object())
    return make_unexpected(call.args().error("options", "expected an object"));
  const app::Arguments members(call.command(), given);
  // A missing title fails the call, and a missing body is sent as the empty string.
  KORVO_ASSIGN_OR_RETURN(const std::string title, members.required_text("title"));
  KORVO_ASSIGN_OR_RETURN(const std::optional<std::string> body, members.optional_text("body"));
  // A failure to show the notification becomes the command's error, and success answers null.
  KORVO_RETURN_IF_ERROR(notifier->show(title, body.value_or("")));
  return app::null_json();
}

// The desktop shows every program's notifications: permission is always granted.
app::CommandResult permission_granted(app::CommandCall&) { return app::JsonText{"true"}; }
// This body also serves `request_permission`, so a request answers "granted" without asking
// anyone.
app::CommandResult permission_state(app::CommandCall&) { return app::string_json("granted"); }
app::CommandResult check_permissions(app::CommandCall&) {
  // Only the notification permission is reported.
  return app::JsonText{R"({"notification":"granted"})"};
}

// Null when there is no newer release; else the versions and the notes.
app::CommandResult updater_check(app::CommandCall& call) {
  // The check needs both the updater config and the installer launcher; either one failing ends
  // the call before any network work.
  KORVO_ASSIGN_OR_RETURN(const config::UpdaterConfig* config, call.updater());
  KORVO_ASSIGN_OR_RETURN(platform::InstallerLauncher * launcher, call.installer());
  // The running program, taken from the launcher, is what the latest release is compared against.
  // Errors from the check pass through.
  KORVO_ASSIGN_OR_RETURN(const updater::UpdateCheckResult result,
                         updater::check_update(updater::program_updater_settings(*config),
                                               launcher->running_program()));
  // When nothing newer is available the answer is JSON null, not an object.
  if (!result.available) return app::null_json();
  json::JsonWriter out;
  // The object carries `currentVersion`, `version` and `body`. `version` and `body` become JSON
  // null when the check found no latest version or notes; `body` holds the release notes.
  out.begin_object().key("currentVersion").string(result.current_version).key("version");
  if (result.latest_version) {
    out.string(*result.latest_version);
  } else {
    out.null();
  }
  out.key("body");
  if (result.notes) {
    out.string(*result.notes);
  } else {
    out.null();
  }
  return app::JsonText{out.end_object().take()};
}

// As korvo_install_update: null when there is nothing newer; when the installer starts, the
// process ends before the answer.
app::CommandResult updater_download_and_install(app::CommandCall& call) {
  // Errors from korvo_install_update pass through, but its JSON answer is discarded and this body
  // always answers null.
  KORVO_ASSIGN_OR_RETURN(const app::JsonText outcome, updater::korvo_install_update(call));
  (void)outcome;
  return app::null_json();
}

// The updater keeps nothing between calls, so a download cannot wait for a later install.
app::CommandResult updater_split_step(app::CommandCall& call) {
  // `download` and `install` on their own always fail, with the called command's name in the
  // message and `download_and_install` named as the way to update.
  return make_unexpected(
      fmt::format("{} is not supported on this platform: use plugin:updater|download_and_install",
                  call.command()));
}

}  // namespace

// Both dialog bodies run in sync mode.
std::span<const BuiltinBody> dialog_builtins() {
  using app::CommandMode;
  static constexpr BuiltinBody kBodies[] = {
      {"open", CommandMode::kSync, &dialog_open},
      {"save", CommandMode::kSync, &dialog_save},
  };
  return kBodies;
}

std::span<const BuiltinBody> notification_builtins() {
  using app::CommandMode;
  // Two pairs share a body: `notify` and `show` both send a notification, and `permission_state`
  // and `request_permission` both answer "granted".
  static constexpr BuiltinBody kBodies[] = {
      {"check_permissions", CommandMode::kSync, &check_permissions},
      {"is_permission_granted", CommandMode::kSync, &permission_granted},
      {"notify", CommandMode::kSync, &notification_notify},
      {"permission_state", CommandMode::kSync, &permission_state},
      {"request_permission", CommandMode::kSync, &permission_state},
      {"show", CommandMode::kSync, &notification_notify},
  };
  return kBodies;
}

std::span<const BuiltinBody> updater_builtins() {
  using app::CommandMode;
  // The two bodies that do update work run async. The split steps run sync, since they only return
  // an error.
  static constexpr BuiltinBody kBodies[] = {
      {"check", CommandMode::kAsync, &updater_check},
      {"download", CommandMode::kSync, &updater_split_step},
      {"download_and_install", CommandMode::kAsync, &updater_download_and_install},
      {"install", CommandMode::kSync, &updater_split_step},
  };
  return kBodies;
}

}  // namespace korvo::shell
