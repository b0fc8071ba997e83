// korvo-invoke: runs one command through the program's dispatcher with a fake host and prints
// what the host was asked to do and the answer. A test harness; it is not installed.
// The platform services are the in-memory fakes (an empty credential store, no drive mapped) and
// the shared state starts empty, as at start-up; window `main` exists. With --keyring the
// credential store is the desktop's real keyring (the Secret Service of the D-Bus session). The
// update commands get what the program gives them (update_services.h), from the program's own
// application context: its update endpoint, key and trust, and the launcher that starts a
// verified installer and ends this process.
//
// Each thing the host is asked to do is printed as it happens, one "host {line}" line flushed at
// once, so that the events of an install whose installer ends the process are all out before it
// ends; then the answer: the JSON result, or "error: {text}".
//
//   korvo-invoke [--keyring] <command> '<json args>'
//   korvo-invoke [--keyring] <command> -      the JSON arguments come from standard input
//
// Standard input is there for arguments larger than the kernel lets one command-line argument be
// (128 KiB), such as bootstrap envelopes around their size limit. A lone "-" is never JSON, so it
// cannot be mistaken for arguments.
//
// Exit code 0 when the command succeeded, 1 when it answered an error, 2 on a usage error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/invoke_harness.h"
#include "app/verified_bootstrap_state.h"
#include "base/task_runtime.h"
#include "platform/fake/fake_credential_backend.h"
#include "platform/fake/fake_drive_platform.h"
#include "platform/fake/fake_host.h"
#include "platform/linux/posix_process_runner.h"
#include "platform/linux/process_installer_launcher.h"
#include "platform/linux/secret_service_backend.h"
#include "shell/command_table.h"
#include "shell/context_thread.h"
#include "shell/program_context.h"
#include "shell/update_services.h"

namespace {

constexpr char kUsage[] =
    "usage: korvo-invoke [--keyring] <command> '<json args>' (or - to read them from standard "
    "input)\n";

// Everything up to the end of standard input; nothing when reading it fails.
std::optional<std::string> read_standard_input() {
  std::string text;
  char buffer[64 * 1024];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) text.append(buffer, n);
  if (std::ferror(stdin)) return std::nullopt;
  return text;
}

void print_now(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const bool real_keyring = argc == 4 && std::string_view(argv[1]) == "--keyring";
  if (argc != 3 && !real_keyring) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const char* command = argv[argc - 2];
  std::string args = argv[argc - 1];
  if (args == "-") {
    std::optional<std::string> input = read_standard_input();
    if (!input) {
      std::fprintf(stderr, "korvo-invoke: cannot read standard input: %s\n", std::strerror(errno));
      return 2;
    }
    args = std::move(*input);
  }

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
  const korvo::config::AppContext app_context =
      korvo::shell::build_on_context_thread<korvo::config::AppContext>(
          &korvo::shell::build_program_context);
  korvo::platform::PosixProcessRunner process_runner;
  korvo::platform::ProcessInstallerLauncher installer(process_runner);
  korvo::TaskRuntime runtime;  // declared last: its end waits for the tasks that use the others
  korvo::app::CommandContext context;
  context.host = &host;
  context.runtime = &runtime;
  context.bootstrap_state = &bootstrap_state;
  context.credentials = credentials.get();
  context.drive = &drive;
  korvo::shell::give_update_services(context, app_context, installer);
  const korvo::app::HarnessOutcome outcome = korvo::app::invoke_once(
      korvo::shell::command_table(), command, args, host, context, &print_now);
  if (outcome.exit_code == 2) {
    std::fprintf(stderr, "korvo-invoke: %s", outcome.output.c_str());
  } else {
    print_now(outcome.output);
  }
  return outcome.exit_code;
}
