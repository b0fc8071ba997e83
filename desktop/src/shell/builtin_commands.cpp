/*
 * Builds, once, the table that maps each built-in command name the main capability grants to its
 * body. Each name is split into its group and command, and the body is taken from that group's
 * list, or is unsupported_builtin when the group lists none for it. The table is made on first
 * call and never freed, so its rows and the names they point into stay valid for the whole
 * process.
 */
#include "shell/builtin_commands.h"

#include <fmt/format.h>

#include <deque>
#include <string>
#include <vector>

#include "config/capability.h"
#include "shell/builtin_groups.h"

namespace korvo::shell {
namespace {

// An unknown group gives an empty span, so every command in it falls to unsupported_builtin.
std::span<const BuiltinBody> group_bodies(std::string_view group) {
  if (group == "app") return app_builtins();
  if (group == "event") return event_builtins();
  if (group == "path") return path_builtins();
  if (group == "image") return image_builtins();
  if (group == "resources") return resources_builtins();
  if (group == "window") return window_builtins();
  if (group == "webview") return webview_builtins();
  if (group == "dialog") return dialog_builtins();
  if (group == "notification") return notification_builtins();
  if (group == "updater") return updater_builtins();
  return {};
}

struct Table {
  // emplace_back on a deque leaves earlier elements where they are, so the string_views in rows
  // keep pointing at live text as more names are added.
  std::deque<std::string> names;  // the rows' names live here; a deque never moves them
  std::vector<app::CommandSpec> rows;
};

// Filled in place: the rows point into the names.
void fill_table(Table& table) {
  // The granted names do not depend on the hosts that the remote patterns name.
  const config::Capability capability = config::main_capability("", "");
  for (std::string& name : config::allowed_commands(capability.permissions)) {
    const std::string_view full = table.names.emplace_back(std::move(name));
    const std::size_t bar = full.find('|');
    // For "plugin:app|name", bar is 10, group is substr(7, 3) = "app" and command is "name".
    const std::string_view group = full.substr(7, bar - 7);  // after "plugin:"
    const std::string_view command = full.substr(bar + 1);
    app::CommandSpec row{full, app::CommandMode::kSync, &unsupported_builtin};
    // The search does not stop at the first match, so if a group listed the same command twice the
    // last entry would win.
    for (const BuiltinBody& body : group_bodies(group)) {
      if (body.command == command) row = app::CommandSpec{full, body.mode, body.body};
    }
    table.rows.push_back(row);
  }
}

}  // namespace

app::CommandResult unsupported_builtin(app::CommandCall& call) {
  return make_unexpected(fmt::format("{} is not supported on this platform", call.command()));
}

std::span<const app::CommandSpec> builtin_commands() {
  // The lambda runs once, under the language's guarantee for static initialisation, so callers on
  // any thread get the same table.
  static const Table* const table = [] {
    auto* made = new Table;
    fill_table(*made);
    return made;
  }();
  return table->rows;
}

}  // namespace korvo::shell
