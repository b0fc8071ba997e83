/*
 * Resolves permission names into full built-in command names through a fixed table of permission
 * sets, and builds the one capability that names them. allowed_commands passes each permission to
 * add_set, which expands core:default into the nine core group defaults and appends
 * "plugin:group|command" for every command of each matching set. The result is then sorted and
 * repeats are dropped. main_capability only fills plain fields; build_grant_table is what calls
 * allowed_commands on it.
 */
#include "config/capability.h"

#include <algorithm>
#include <array>
#include <span>

#include "config/built_in_commands.h"

namespace korvo::config {
namespace {

// A permission or permission set: the commands of one group that it allows.
struct PermissionSet {
  std::string_view name;
  std::string_view group;
  // Views a namespace-scope constexpr array, which lives for the whole program, so the view never
  // dangles.
  std::span<const std::string_view> commands;
};

// The default sets of the nine core groups, whose union is core:default.
constexpr std::array<std::string_view, 9> kCoreDefaults = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

// Single-command lists for the two dialog permissions. The table has no dialog default set, so
// plugin:dialog|message gets no grant.
constexpr std::array<std::string_view, 1> kDialogOpen = {"open"};
constexpr std::array<std::string_view, 1> kDialogSave = {"save"};

// A function-local static, built once on first call. C++ makes concurrent first calls wait for
// that single initialization.
const std::array<PermissionSet, 13>& permission_sets() {
  static const std::array<PermissionSet, 13> kSets = {{
      {"core:app:default", "app", kAppCommands},
      {"core:event:default", "event", kEventCommands},
      {"core:image:default", "image", kImageCommands},
      {"core:menu:default", "menu", kMenuCommands},
      {"core:path:default", "path", kPathCommands},
      {"core:resources:default", "resources", kResourcesCommands},
      {"core:tray:default", "tray", kTrayCommands},
      {"core:webview:default", "webview", kWebviewCommands},
      {"core:window:default", "window", kWindowCommands},
      {"dialog:allow-open", "dialog", kDialogOpen},
      {"dialog:allow-save", "dialog", kDialogSave},
      {"notification:default", "notification", kNotificationCommands},
      {"updater:default", "updater", kUpdaterCommands},
  }};
  return kSets;
}

// Only appends, never clears `out`, and a name that matches no set appends nothing. The loop keeps
// going after a match, so every set with that name contributes.
void add_set(std::string_view name, std::vector<std::string>& out) {
  if (name == "core:default") {
    // Recurses once per core group. Each core group's own name is then found in the table by the
    // loop below.
    for (std::string_view core : kCoreDefaults) add_set(core, out);
    return;
  }
  for (const PermissionSet& set : permission_sets()) {
    if (set.name != name) continue;
    for (std::string_view command : set.commands)
      out.push_back(built_in_command_name(set.group, command));
  }
}

}  // namespace

Capability main_capability(std::string_view chat_host, std::string_view base_domain) {
  Capability capability;
  capability.identifier = "main-capability";
  capability.windows = {"main", "control"};
  capability.local = true;
  capability.remote_urls = {"https://" + std::string(chat_host) + "/*",
                            "https://*." + std::string(base_domain) + "/*"};
  capability.permissions = {"core:default", "dialog:allow-open", "dialog:allow-save",
                            "notification:default", "updater:default"};
  return capability;
}

std::vector<std::string> allowed_commands(const std::vector<std::string>& permissions) {
  std::vector<std::string> commands;
  for (const std::string& permission : permissions) add_set(permission, commands);
  // Sorting then unique removes repeats. For example, listing core:default and core:app:default
  // together yields each app command once. For the main capability the result has 115 names.
  std::sort(commands.begin(), commands.end());
  commands.erase(std::unique(commands.begin(), commands.end()), commands.end());
  return commands;
}

}  // namespace korvo::config
