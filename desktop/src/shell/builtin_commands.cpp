#include "shell/builtin_commands.h"

#include <vector>

#include "app/command_call.h"
#include "base/app_version.h"

namespace korvo::shell {
namespace {

// plugin:app|version: the program's version.
app::CommandResult app_version(app::CommandCall&) { return app::string_json(kAppVersion); }

}  // namespace

std::span<const app::CommandSpec> builtin_commands() {
  static const std::vector<app::CommandSpec> kCommands = {
      {"plugin:app|version", app::CommandMode::kSync, &app_version},
  };
  return kCommands;
}

}  // namespace korvo::shell
