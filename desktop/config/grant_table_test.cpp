/*
 * Checks the table built from the main capability for chat.korvo.chat and korvo.chat. Its keys
 * must equal the expected group lists in full-name order. Every row must carry one local entry and
 * two remote entries over both windows in label order. The capability fields must be as declared,
 * dialog:default must grant nothing, and a pattern that does not parse must abort with the fatal
 * report.
 */
#include "config/grant_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "config/capability.h"

namespace korvo::config {
namespace {

// The commands that the capability allows, group by group, as the rows must hold them.
const std::map<std::string, std::vector<std::string>> kExpectedGroups = {
    {"app",
     {"bundle_type", "host_version", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "version"}},
    {"dialog", {"open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
      "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
      "register_action_types", "register_listener", "remove_active", "remove_listener",
      "request_permission", "show"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
      "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
      "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
      "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
      "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
      "scale_factor",       "scene_identifier",   "theme",           "title"}},
};

// Kept apart from the lists, so a list changed without its count fails. The counts sum to 115:
// 8+2+4+5+22+17+8+1+12+4+4+28.
const std::map<std::string, std::size_t> kExpectedGroupSizes = {
    {"app", 8},   {"dialog", 2},        {"event", 4},   {"image", 5},
    {"menu", 22}, {"notification", 17}, {"path", 8},    {"resources", 1},
    {"tray", 12}, {"updater", 4},       {"webview", 4}, {"window", 28},
};

// Builds a fresh table on each call. Every row holds its own copy of the same three entries.
GrantTable main_table() {
  return build_grant_table(main_capability("chat.korvo.chat", "korvo.chat"));
}

// Compares whole key lists, so a missing, extra or misspelled command each fails.
TEST(GrantTable, HoldsExactlyThe115CommandsGroupByGroupInKeyOrder) {
  const GrantTable table = main_table();
  ASSERT_EQ(table.size(), 115u);

  std::vector<std::string> keys;
  // std::map iterates in key order, so keys arrive sorted by full name.
  for (const auto& [key, entries] : table) keys.push_back(key);

  std::vector<std::string> expected;
  for (const auto& [group, commands] : kExpectedGroups) {
    SCOPED_TRACE(group);
    EXPECT_EQ(commands.size(), kExpectedGroupSizes.at(group));
    for (const std::string& command : commands)
      expected.push_back("plugin:" + group + "|" + command);
  }
  // Sorting puts expected in the same byte order the table's std::less<> uses for full names.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(keys, expected);
}

TEST(GrantTable, EveryRowHasTheLocalEntryThenTheTwoRemotePatternsForBothWindows) {
  for (const auto& [key, entries] : main_table()) {
    SCOPED_TRACE(key);
    // Three entries: the local one first, since capability.local is set, then one per remote URL
    // in the order they are listed.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].context, GrantContext::kLocal);
    EXPECT_FALSE(entries[0].url.has_value());
    EXPECT_EQ(entries[1].context, GrantContext::kRemote);
    ASSERT_TRUE(entries[1].url.has_value());
    EXPECT_EQ(entries[1].url->text(), "https://chat.korvo.chat/*");
    EXPECT_EQ(entries[2].context, GrantContext::kRemote);
    ASSERT_TRUE(entries[2].url.has_value());
    EXPECT_EQ(entries[2].url->text(), "https://*.korvo.chat/*");
    for (const GrantEntry& entry : entries) {
      ASSERT_EQ(entry.windows.size(), 2u);
      // Windows are sorted by label in the table, so "control" comes before "main" even though the
      // capability lists main first.
      EXPECT_EQ(entry.windows[0].text(), "control");
      EXPECT_EQ(entry.windows[1].text(), "main");
    }
  }
}

TEST(GrantTable, CapabilityNamesItsWindowsContextsAndPermissions) {
  const Capability capability = main_capability("chat.korvo.chat", "korvo.chat");
  EXPECT_EQ(capability.identifier, "main-capability");
  // The capability keeps the windows in their declared order. Only build_grant_table sorts them.
  EXPECT_EQ(capability.windows, (std::vector<std::string>{"main", "control"}));
  EXPECT_TRUE(capability.local);
  EXPECT_EQ(capability.remote_urls,
            (std::vector<std::string>{"https://chat.korvo.chat/*", "https://*.korvo.chat/*"}));
  EXPECT_EQ(capability.permissions,
            (std::vector<std::string>{"core:default", "dialog:allow-open", "dialog:allow-save",
                                      "notification:default", "updater:default"}));
}

TEST(GrantTable, DialogDefaultIsNotGrantedSoMessageBoxesHaveNoRow) {
  // Only the two single permissions of the dialog group: its default set would add `message`.
  EXPECT_EQ(allowed_commands({"dialog:allow-open", "dialog:allow-save"}),
            (std::vector<std::string>{"plugin:dialog|open", "plugin:dialog|save"}));
  // Names missing from the permission table add nothing and raise no error, whether the set exists
  // elsewhere or is made up.
  EXPECT_TRUE(allowed_commands({"dialog:default", "core:unknown"}).empty());
}

using GrantTableDeathTest = ::testing::Test;

// Each EXPECT_DEATH runs the build in a child process and matches its standard error against the
// given text as a regular expression.
TEST(GrantTableDeathTest, PatternThatDoesNotParseStopsTheBuildWithAReport) {
  Capability bad_url = main_capability("chat.korvo.chat", "korvo.chat");
  // Added after the two valid patterns, so parsing reaches it only after they succeed.
  bad_url.remote_urls.push_back("https://chat.korvo.chat/");
  EXPECT_DEATH(
      build_grant_table(bad_url),
      "fatal: cannot build the application context: URL pattern `https://chat.korvo.chat/`");

  Capability bad_window = main_capability("chat.korvo.chat", "korvo.chat");
  // An empty label is a window pattern that does not parse, and the report shows it between empty
  // backticks.
  bad_window.windows.push_back("");
  EXPECT_DEATH(build_grant_table(bad_window),
               "fatal: cannot build the application context: window pattern ``");

  // Even a capability that allows nothing has its patterns checked.
  bad_url.permissions.clear();
  // bad_url still holds its bad pattern. With no permissions there are zero rows, yet
  // grant_entries runs before the loop, so the abort still happens.
  EXPECT_DEATH(build_grant_table(bad_url), "URL pattern");
}

}  // namespace
}  // namespace korvo::config
