#include "config/grants.h"

#include <fmt/format.h>

#include <algorithm>

#include "config/built_in_commands.h"

namespace korvo::config {
namespace {

bool entry_allows(const GrantEntry& entry, const CommandCall& call,
                  const std::optional<PageOrigin>& origin) {
  const bool window_matches =
      std::any_of(entry.windows.begin(), entry.windows.end(),
                  [&](const WindowPattern& w) { return w.matches(call.window_label); });
  if (!window_matches) return false;
  if (entry.context == GrantContext::kLocal) return call.local_page;
  return !call.local_page && origin && entry.url && entry.url->matches(*origin);
}

// Whether the table has a row for the command with an entry for this window and page.
bool granted(const GrantTable& grants, const CommandCall& call) {
  const auto row = grants.find(call.command);
  if (row == grants.end()) return false;
  // The address is parsed only for a command that has a row.
  const std::optional<PageOrigin> origin =
      call.local_page ? std::nullopt : parse_page_origin(call.page_url);
  return std::any_of(row->second.begin(), row->second.end(),
                     [&](const GrantEntry& entry) { return entry_allows(entry, call, origin); });
}

}  // namespace

Result<CommandRoute, std::string> decide_command(const GrantTable& grants,
                                                 const CommandCall& call) {
  // 1. Built-in commands need a grant for the window and the page.
  if (call.command.starts_with(kBuiltInPrefix)) {
    if (granted(grants, call)) return CommandRoute::kBuiltIn;
  } else if (call.local_page) {
    // 2. The program's own commands run for its local pages without a look at the table ...
    return CommandRoute::kOwnCommand;
  } else if (granted(grants, call)) {
    // ... and for any other page only with a grant, which the table never holds for them.
    return CommandRoute::kOwnCommand;
  }
  // 3. Refused: nothing runs.
  return make_unexpected(fmt::format("Command {} not allowed by ACL", call.command));
}

}  // namespace korvo::config
