/*
 * Checks the harness output format for three commands: an async body that emits events, a sync
 * body that navigates a window, and an async body that reports whether its event had already been
 * printed. The run helper builds a queued fake host with a main window and a fresh runtime for
 * each case. One test passes a printer, so host lines go out as they are asked rather than being
 * collected before the answer.
 */
#include "app/invoke_harness.h"

#include <gtest/gtest.h>

#include <string>

#include "base/task_runtime.h"

namespace korvo::app {
namespace {

// Emits two events from its task before answering; the harness lists both before the result, in
// emit order.
CommandResult progress_body(CommandCall& call) {
  call.host().emit("korvo-download-progress", R"({"done":1,"total":2})");
  call.host().emit("korvo-download-progress", R"({"done":2,"total":2})");
  return JsonText{R"({"filename":"a.txt"})"};
}

// url is required, so an empty object fails before any window is touched.
CommandResult open_body(CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(std::string url, call.args().required_text("url"));
  auto window = call.host().find_window("main");
  if (!window) return make_unexpected(std::string("main window not found"));
  KORVO_RETURN_IF_ERROR(window->navigate(url));
  return string_json(url);
}

// Set by the test's printer: what it has been given so far.
std::string printed;

// Answers whether its event had been printed before it answered.
CommandResult printed_before_answer_body(CommandCall& call) {
  // With a printer set, the sink runs as emit is called, so printed is already filled when the
  // next line checks it.
  call.host().emit("korvo-updater-progress", R"({"finished":true})");
  return JsonText{printed.empty() ? "false" : "true"};
}

const CommandSpec kTable[] = {
    {"korvo_download_file", CommandMode::kAsync, &progress_body},
    {"korvo_open_verified_chat", CommandMode::kSync, &open_body},
    {"korvo_install_update", CommandMode::kAsync, &printed_before_answer_body},
};

// The fake host queues posted work, as invoke_once requires; the table's async bodies answer
// through that queue.
HarnessOutcome run(const char* command, const char* args) {
  platform::FakeHost host(platform::FakeHost::Posting::kQueued);
  host.add_window("main");
  TaskRuntime runtime;
  const CommandContext context{&host, &runtime, nullptr};
  return invoke_once(kTable, command, args, host, context);
}

// Host lines come first, each prefixed "host ", then the JSON result, with one line break after
// each.
TEST(InvokeHarness, WaitsForAnAsyncAnswerAndListsTheEvents) {
  const HarnessOutcome outcome = run("korvo_download_file", "{}");
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.output,
            "host emit korvo-download-progress {\"done\":1,\"total\":2}\n"
            "host emit korvo-download-progress {\"done\":2,\"total\":2}\n"
            "{\"filename\":\"a.txt\"}\n");
}

// The window's navigation is logged as "navigate main {url}", then the url is answered as a JSON
// string.
TEST(InvokeHarness, SyncCommandWithWindowOperations) {
  const HarnessOutcome outcome = run("korvo_open_verified_chat", R"({"url":"https://c.example/"})");
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.output,
            "host navigate main https://c.example/\n"
            "\"https://c.example/\"\n");
}

// A command that may end the process before it answers: its host lines are printed as it runs.
TEST(InvokeHarness, PrintsHostLinesAsTheyComeWhenAskedTo) {
  // No window is added, as this body only emits.
  platform::FakeHost host(platform::FakeHost::Posting::kQueued);
  TaskRuntime runtime;
  const CommandContext context{&host, &runtime, nullptr};
  printed.clear();
  const HarnessOutcome outcome = invoke_once(kTable, "korvo_install_update", "{}", host, context,
                                             [](std::string_view text) { printed += text; });
  EXPECT_EQ(printed, "host emit korvo-updater-progress {\"finished\":true}\n");
  // With a printer, the output holds the answer alone; "true" proves the event was printed before
  // the body answered.
  EXPECT_EQ(outcome.output, "true\n");

  // Lines after the run are not the printer's any more.
  host.emit("korvo-updater-progress", "{}");
  // The sink was cleared at the end of invoke_once, so this later emit leaves printed unchanged.
  EXPECT_EQ(printed, "host emit korvo-updater-progress {\"finished\":true}\n");
}

TEST(InvokeHarness, ErrorsAndUsage) {
  // A missing argument is a body failure, so exit code 1 with the argument error text.
  HarnessOutcome missing = run("korvo_open_verified_chat", "{}");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.output,
            "error: invalid args `url` for command `korvo_open_verified_chat`: command "
            "korvo_open_verified_chat missing required key url\n");

  // An unknown name is also exit code 1, not 2; only bad JSON gives 2.
  HarnessOutcome unknown = run("korvo_nothing", "{}");
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.output, "error: command korvo_nothing not found\n");

  HarnessOutcome not_json = run("korvo_download_file", "{path:1}");
  EXPECT_EQ(not_json.exit_code, 2);
  // Only the message's start is checked, from the JSON parser's error text, so the rest of its
  // position detail may vary.
  EXPECT_EQ(not_json.output.rfind("arguments are not JSON: key must be a string at line 1", 0), 0u)
      << not_json.output;
}

}  // namespace
}  // namespace korvo::app
