// The host's built-in commands ("plugin:{group}|{command}") that pages may call under the grants,
// one row each: name, where it runs, body. The grant rule decides who reaches them; the rows only
// say what exists. A granted name without a row answers "command {} not found".
//
// To add a built-in: write its body (app/command.h's CommandBody) and add its row to the table in
// builtin_commands.cpp. Bodies get the calling page and the host through the CommandCall.
//
// Built once; any thread may read it.
#pragma once

#include <span>

#include "app/command.h"

namespace korvo::shell {

std::span<const app::CommandSpec> builtin_commands();

}  // namespace korvo::shell
