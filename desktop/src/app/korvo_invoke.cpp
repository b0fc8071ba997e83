// korvo-invoke: runs one command through the program's dispatcher with a fake host and prints
// what the host was asked to do and the answer. A test harness; it is not installed.
//
//   korvo-invoke <command> '<json args>'
//
// Exit code 0 when the command succeeded, 1 when it answered an error, 2 on a usage error.
#include <cstdio>
#include <string>

#include "app/command_table.h"
#include "app/invoke_harness.h"
#include "base/task_runtime.h"
#include "platform/fake/fake_host.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: korvo-invoke <command> '<json args>'\n", stderr);
    return 2;
  }
  korvo::platform::FakeHost host(korvo::platform::FakeHost::Posting::kQueued);
  host.add_window("main");
  korvo::TaskRuntime runtime;  // declared last: its end waits for the tasks that use the host
  korvo::app::CommandContext context{&host, &runtime, nullptr};
  const korvo::app::HarnessOutcome outcome =
      korvo::app::invoke_once(korvo::app::command_table(), argv[1], argv[2], host, context);
  if (outcome.exit_code == 2) {
    std::fprintf(stderr, "korvo-invoke: %s", outcome.output.c_str());
  } else {
    std::fputs(outcome.output.c_str(), stdout);
  }
  std::fflush(stdout);
  return outcome.exit_code;
}
