/*
 * Routes an invocation to its table entry and answers it with the body's outcome. find_command
 * scans the table in order and compares whole names exactly, so the first entry with a name wins.
 * run_command builds the CommandCall that lives for one body run, and answer() turns its Result
 * into resolve or reject.
 */
#include "app/dispatcher.h"

#include <fmt/format.h>

#include <utility>

namespace korvo::app {
namespace {

const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name) {
  for (const CommandSpec& spec : table) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

}  // namespace

std::string command_not_found_text(std::string_view command) {
  return fmt::format("command {} not found", command);
}

// Success passes the body's JSON text on unchanged; failure passes the plain error text, which the
// page receives quoted as a JSON string.
void answer(Resolver& resolver, CommandResult outcome) {
  if (outcome) {
    resolver.resolve(std::move(outcome).value().json);
  } else {
    resolver.reject(outcome.error());
  }
}

void run_command(const CommandSpec& spec, Invocation& invocation, const CommandContext& context) {
  // The call holds invocation and context by reference, so both must outlive the body; for an
  // asynchronous command they are the task's own captured copies.
  CommandCall call(invocation, context);
  answer(invocation.resolver(), spec.body(call));
}

bool dispatch(std::span<const CommandSpec> table, Invocation invocation,
              const CommandContext& context) {
  const CommandSpec* spec = find_command(table, invocation.command());
  if (spec == nullptr) {
    invocation.resolver().reject(command_not_found_text(invocation.command()));
    return false;
  }
  if (spec->mode == CommandMode::kSync) {
    run_command(*spec, invocation, context);
    return true;
  }
  // Detached: the task alone answers. Should it never start, the invocation it held is dropped,
  // and a dropped invocation answers with an error.
  (void)context.runtime->spawn([spec = *spec, invocation = std::move(invocation),
                                context]() mutable { run_command(spec, invocation, context); });
  // True means only that the name matched; a body's failure is answered through the resolver, not
  // reported here.
  return true;
}

}  // namespace korvo::app
