// The dispatch of command invocations over a table of commands.
//
// dispatch() matches the invocation's name with the table, byte for byte over its whole length.
//   - A synchronous command runs its body at once on the calling thread (the UI thread), and the
//     invocation is answered before dispatch() returns.
//   - An asynchronous command's invocation moves into a new task on the context's runtime, which
//     runs the body and answers; dispatch() keeps no handle and returns at once.
//   - Any other name is answered "command {name} not found", and dispatch() returns false.
// The body's success is answered with its JSON text, its failure with the error text as a JSON
// string. Argument errors are a body's failures like any other (see arguments.h), so for an
// asynchronous command they come from its task.
//
// Threads: call on the UI thread. The services that the context points to must outlive every
// task that dispatch() starts.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/command.h"
#include "app/command_call.h"
#include "app/invocation.h"

namespace korvo::app {

bool dispatch(std::span<const CommandSpec> table, Invocation invocation,
              const CommandContext& context);

// Runs one body for an invocation and answers it with the outcome.
void run_command(const CommandSpec& spec, Invocation& invocation, const CommandContext& context);

// Answers `resolver` with a body's outcome.
void answer(Resolver& resolver, CommandResult outcome);

std::string command_not_found_text(std::string_view command);

}  // namespace korvo::app
