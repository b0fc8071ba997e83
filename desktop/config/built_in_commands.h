// The host's built-in commands that the default permission sets allow, group by group, each list
// in name order. The command that reports the host's own version is `app|host_version`.
//
// A built-in command is called as "plugin:" + group + "|" + command. Constants; any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace korvo::config {

// decide_command routes on this prefix: a name that starts with it needs a grant, and any other
// name is handled as one of the program's own commands.
inline constexpr std::string_view kBuiltInPrefix = "plugin:";

// "plugin:{group}|{command}"
std::string built_in_command_name(std::string_view group, std::string_view command);

// clang-format off
inline constexpr std::array<std::string_view, 8> kAppCommands = {
    "bundle_type", "host_version", "identifier", "name", "register_listener",
    "remove_listener", "supports_multiple_windows", "version",
};
// Each array's declared length must equal its item count. A larger length still compiles and fills
// the rest with empty views, which would grant a bare "plugin:event|". grant_table_test checks
// each group's count against a separate list.
inline constexpr std::array<std::string_view, 4> kEventCommands = {
    "emit", "emit_to", "listen", "unlisten",
};
// Read by the core:image:default set in capability.cpp, as each core group's array is read by its
// default set.
inline constexpr std::array<std::string_view, 5> kImageCommands = {
    "from_bytes", "from_path", "new", "rgba", "size",
};
// The name order here is for reading only: allowed_commands sorts the full names itself, so an
// entry out of order still lands in the right place.
inline constexpr std::array<std::string_view, 22> kMenuCommands = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text",
};
// Not part of core:default. These names are granted only through the separate notification:default
// permission.
inline constexpr std::array<std::string_view, 17> kNotificationCommands = {
    "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
    "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
    "register_action_types", "register_listener", "remove_active", "remove_listener",
    "request_permission", "show",
};
// Listed by the core:path:default set, which comes first in the expansion of core:default.
inline constexpr std::array<std::string_view, 8> kPathCommands = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
    "resolve_directory",
};
// A single command. Its length of 1 keeps the array free of empty trailing entries.
inline constexpr std::array<std::string_view, 1> kResourcesCommands = {
    "close",
};
// Twelve entries. An added name needs the length raised and the count in grant_table_test raised
// too.
inline constexpr std::array<std::string_view, 12> kTrayCommands = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
    "set_title", "set_tooltip", "set_visible",
};
// Granted through updater:default, which the main capability names on its own, outside
// core:default.
inline constexpr std::array<std::string_view, 4> kUpdaterCommands = {
    "check", "download", "download_and_install", "install",
};
// Only position, size, listing and the devtools toggle are listed, so any other webview command
// has no row and is refused.
inline constexpr std::array<std::string_view, 4> kWebviewCommands = {
    "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size",
};
// Window close is absent from this list. As a result, plugin:window|close has no row and is
// refused on every page.
inline constexpr std::array<std::string_view, 28> kWindowCommands = {
    "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
    "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
    "title",
};
// clang-format on

}  // namespace korvo::config
