// Which command calls from pages are run.
//
// Every call names the command, the label of the calling window and the address of the calling
// page, and whether the host served that page itself (a local page). Built-in commands
// ("plugin:group|command") run only with a grant for that window and page; the program's own
// commands run for the local pages only. A refused call answers "Command {name} not allowed by
// ACL" and runs nothing.
//
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "config/grant_table.h"

namespace korvo::config {

enum class CommandRoute {
  kOwnCommand,  // to the program's command dispatcher
  kBuiltIn,     // to the host's built-in command of that name
};

struct CommandCall {
  std::string_view command;
  std::string_view window_label;
  std::string_view page_url;
  bool local_page = false;
};

// Where the call goes, or the refusal text.
Result<CommandRoute, std::string> decide_command(const GrantTable& grants, const CommandCall& call);

}  // namespace korvo::config
