// The harness behind korvo-invoke and the command tests: runs one command of a table through the
// dispatcher with a fake host.
//
// The command runs as the program would run it: a synchronous one inside the dispatch, an
// asynchronous one as a task, whose answer the harness waits for while it runs the work posted to
// the UI thread. It then reports what the host was asked to do (window operations and events, one
// line each), then the answer.
//
// Test support only. Threads: call on the thread that plays the UI thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/command.h"
#include "app/command_call.h"
#include "platform/fake/fake_host.h"

namespace korvo::app {

struct HarnessOutcome {
  int exit_code = 0;   // 0 success, 1 the command failed, 2 the arguments are not JSON
  std::string output;  // "host {line}" lines, then the JSON result or "error: {text}"
};

// `context.host` must be `host`, which must post in Posting::kQueued mode.
HarnessOutcome invoke_once(std::span<const CommandSpec> table, std::string_view command,
                           std::string_view args_json, platform::FakeHost& host,
                           const CommandContext& context);

// Runs one command of `table` with a fresh fake host and runtime and the given credential store
// (none when null), and returns its answer as korvo-invoke prints it without the final line break:
// the JSON result, or "error: " and the text.
std::string invoke_command(std::span<const CommandSpec> table, std::string_view command,
                           std::string_view args_json, platform::CredentialBackend* credentials);

}  // namespace korvo::app
