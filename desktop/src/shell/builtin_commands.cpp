#include "shell/builtin_commands.h"

#include <fmt/format.h>

#include <vector>

#include "app/command_call.h"
#include "base/app_version.h"
#include "json/json_writer.h"
#include "platform/event_name.h"

namespace korvo::shell {
namespace {

// plugin:app|version: the program's version.
app::CommandResult app_version(app::CommandCall&) { return app::string_json(kAppVersion); }

// plugin:event|emit: `event` (text) with `payload` (any JSON, null when missing) to every page and
// to the host's own listeners. Runs as a task, like any work that reports progress, and answers
// null once the event is on its way.
app::CommandResult event_emit(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(const std::string event, call.args().required_text("event"));
  if (!platform::is_valid_event_name(event)) {
    return make_unexpected(fmt::format(
        "invalid event name `{}`: use letters, digits, \"-\", \"/\", \":\" and \"_\"", event));
  }
  call.host().emit(event, json::JsonWriter().value(call.args().any_value("payload")).take());
  return app::null_json();
}

}  // namespace

std::span<const app::CommandSpec> builtin_commands() {
  static const std::vector<app::CommandSpec> kCommands = {
      {"plugin:app|version", app::CommandMode::kSync, &app_version},
      {"plugin:event|emit", app::CommandMode::kAsync, &event_emit},
  };
  return kCommands;
}

}  // namespace korvo::shell
