// The program's commands and the dispatcher over them.
//
// dispatch_command is the one handler that the host's command bridge calls for every invocation
// from a local page. To add a command, add its line to the table in command_table.cpp (and link
// the library of its body to korvo_commands in this folder's CMakeLists.txt). The table lives here,
// where the program is assembled, because it names every feature; the dispatch mechanism beneath
// it (app/) knows none of them.
//
// Threads: call dispatch_command on the UI thread (see dispatcher.h).
#pragma once

#include <span>

#include "app/command.h"
#include "app/command_call.h"
#include "app/invocation.h"

namespace korvo::shell {

std::span<const app::CommandSpec> command_table();

bool dispatch_command(app::Invocation invocation, const app::CommandContext& context);

}  // namespace korvo::shell
