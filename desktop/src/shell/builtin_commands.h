// The host's built-in commands ("plugin:{group}|{command}"): one row for every command that the
// grants allow, and for no other. The grant rule decides who reaches them; the rows say what they
// do. A row's body is its group's (builtin_groups.h) when the group has one for the command, and
// otherwise answers "{name} is not supported on this platform" (the menu and tray groups, the
// notification channels, actions and listeners, the mobile-only window queries, app listeners).
//
// To give a command a body: write it in its group's file and list it in the group's table.
//
// Built once; any thread may read it.
#pragma once

#include <span>

#include "app/command.h"

namespace korvo::shell {

std::span<const app::CommandSpec> builtin_commands();

}  // namespace korvo::shell
