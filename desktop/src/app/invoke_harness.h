// The harness behind korvo-invoke and the command tests: runs one command of a table through the
// dispatcher with a fake host.
//
// The command runs as the program would run it: a synchronous one inside the dispatch, an
// asynchronous one as a task, whose answer the harness waits for while it runs the work posted to
// the UI thread. It reports what the host was asked to do (window operations and events, one line
// each), then the answer: collected once the answer is there, or printed as the host is asked,
// for a command that may end the process before it answers (an update's installer does).
//
// Test support only. Threads: call on the thread that plays the UI thread.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "app/command.h"
#include "app/command_call.h"
#include "platform/fake/fake_host.h"

namespace korvo::app {

struct HarnessOutcome {
  int exit_code = 0;  // 0 success, 1 the command failed, 2 the arguments are not JSON
  // "host {line}" lines (unless they were printed as they came), then the JSON result or
  // "error: {text}"
  std::string output;
};

// Takes one "host {line}\n" text at a time, on the thread that asked the host.
using HostLinePrinter = std::function<void(std::string_view text)>;

// `context.host` must be `host`, which must post in Posting::kQueued mode. With
// `print_host_line`, each host line goes to it as the host is asked, so always before the answer,
// and the outcome's output holds the answer alone.
HarnessOutcome invoke_once(std::span<const CommandSpec> table, std::string_view command,
                           std::string_view args_json, platform::FakeHost& host,
                           const CommandContext& context,
                           const HostLinePrinter& print_host_line = {});

// Runs one command of `table` with a fresh fake host and runtime and the given credential store
// (none when null), and returns its answer as korvo-invoke prints it without the final line break:
// the JSON result, or "error: " and the text.
std::string invoke_command(std::span<const CommandSpec> table, std::string_view command,
                           std::string_view args_json, platform::CredentialBackend* credentials);

}  // namespace korvo::app
