// korvo-invoke: runs one command through the program's dispatcher with a fake host and prints
// what the host was asked to do and the answer. A test harness; it is not installed.
// The platform services are the in-memory fakes (an empty credential store, no drive mapped) and
// the shared state starts empty, as at start-up; window `main` exists. With --keyring the credential
// store is the desktop's real keyring (the Secret Service of the D-Bus session).
//
//   korvo-invoke [--keyring] <command> '<json args>'
//
// Exit code 0 when the command succeeded, 1 when it answered an error, 2 on a usage error.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "app/command_table.h"
#include "app/invoke_harness.h"
#include "app/verified_bootstrap_state.h"
#include "base/task_runtime.h"
#include "platform/fake/fake_credential_backend.h"
#include "platform/fake/fake_drive_platform.h"
#include "platform/fake/fake_host.h"
#include "platform/linux/secret_service_backend.h"

int main(int argc, char** argv) {
  const bool real_keyring = argc == 4 && std::string_view(argv[1]) == "--keyring";
  if (argc != 3 && !real_keyring) {
    std::fputs("usage: korvo-invoke [--keyring] <command> '<json args>'\n", stderr);
    return 2;
  }
  const char* command = argv[argc - 2];
  const char* args = argv[argc - 1];

  korvo::platform::FakeHost host(korvo::platform::FakeHost::Posting::kQueued);
  host.add_window("main");
  korvo::app::VerifiedBootstrapState bootstrap_state;
  std::unique_ptr<korvo::platform::CredentialBackend> credentials;
  if (real_keyring) {
    credentials = std::make_unique<korvo::platform::SecretServiceBackend>();
  } else {
    credentials = std::make_unique<korvo::platform::FakeCredentialBackend>();
  }
  korvo::platform::FakeDrivePlatform drive;
  korvo::TaskRuntime runtime;  // declared last: its end waits for the tasks that use the others
  korvo::app::CommandContext context;
  context.host = &host;
  context.runtime = &runtime;
  context.bootstrap_state = &bootstrap_state;
  context.credentials = credentials.get();
  context.drive = &drive;
  const korvo::app::HarnessOutcome outcome =
      korvo::app::invoke_once(korvo::app::command_table(), command, args, host, context);
  if (outcome.exit_code == 2) {
    std::fprintf(stderr, "korvo-invoke: %s", outcome.output.c_str());
  } else {
    std::fputs(outcome.output.c_str(), stdout);
  }
  std::fflush(stdout);
  return outcome.exit_code;
}
