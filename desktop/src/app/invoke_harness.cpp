/*
 * Runs one command through the dispatcher against a fake host and turns its answer into an exit
 * code and printable output. The responder posts the answer to the host's UI queue instead of
 * storing it, so it is written only while this thread runs posted work. The wait loop runs that
 * work until the answer appears. invoke_command wraps this with a fresh queued host and runtime
 * and trims the output's final line break.
 */
#include "app/invoke_harness.h"

#include <chrono>
#include <optional>
#include <utility>

#include "app/dispatcher.h"
#include "app/invocation.h"
#include "base/task_runtime.h"
#include "json/json_value.h"

namespace korvo::app {
namespace {

// The plain text of a failure's answer, which is a JSON string.
std::string error_text(const std::string& answer_json) {
  // A failure answer is a JSON string such as "\"command x not found\""; this unquotes it, and any
  // other text is shown as it came.
  auto value = json::parse_json_value(answer_json);
  if (value && value->is_string()) return value->as_string();
  return answer_json;
}

}  // namespace

HarnessOutcome invoke_once(std::span<const CommandSpec> table, std::string_view command,
                           std::string_view args_json, platform::FakeHost& host,
                           const CommandContext& context, const HostLinePrinter& print_host_line) {
  auto args = json::parse_json_value(args_json);
  // Bad JSON ends the run before dispatch with exit code 2, so no command runs and no host line is
  // printed.
  if (!args) return {2, "arguments are not JSON: " + args.error().text() + "\n"};
  if (print_host_line) {
    // The sink holds print_host_line by reference; it is cleared again before returning, so no
    // later host line reaches the printer.
    host.set_log_sink(
        [&print_host_line](const std::string& line) { print_host_line("host " + line + "\n"); });
  }

  std::optional<Answer> answer;
  Invocation invocation(std::string(command), std::move(*args), CallerPage{"main", ""},
                        [&host, &answer](Answer given) {
                          // Posting keeps the write to answer on this thread, where the wait loop
                          // reads it, even when a task thread answers.
                          host.post_to_ui([&answer, given = std::move(given)]() mutable {
                            answer = std::move(given);
                          });
                        });
  // The result is not needed: an unknown name is still answered with a rejection, which becomes
  // exit code 1 below.
  dispatch(table, std::move(invocation), context);
  while (!answer) host.wait_and_run_posted(std::chrono::seconds(1));

  HarnessOutcome outcome;
  // Printed lines went out as they came, so only collected lines are copied into the output.
  if (print_host_line) {
    host.set_log_sink({});
  } else {
    for (const std::string& line : host.log()) outcome.output += "host " + line + "\n";
  }
  if (answer->ok) {
    outcome.output += answer->json + "\n";
  } else {
    // The error text is unquoted, e.g. "\"command korvo_nothing not found\"" becomes "error:
    // command korvo_nothing not found".
    outcome.exit_code = 1;
    outcome.output += "error: " + error_text(answer->json) + "\n";
  }
  return outcome;
}

std::string invoke_command(std::span<const CommandSpec> table, std::string_view command,
                           std::string_view args_json, platform::CredentialBackend* credentials) {
  platform::FakeHost host(platform::FakeHost::Posting::kQueued);
  TaskRuntime runtime;
  CommandContext context{&host, &runtime, nullptr};
  context.credentials = credentials;
  std::string answer = invoke_once(table, command, args_json, host, context).output;
  // Only one trailing newline is removed, the one invoke_once adds after the answer line.
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  return answer;
}

}  // namespace korvo::app
