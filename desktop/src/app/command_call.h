// CommandContext and CommandCall: what a command body is given besides its page.
//
// CommandContext holds the application's long-lived services, filled once at start-up: the host
// (windows, events, the UI thread), the task runtime and the shared verified-bootstrap state. It
// must outlive every command, asynchronous ones included. A service that more commands need joins
// here as one more member.
//
// CommandCall is one body's view of one invocation: its arguments (see arguments.h), the calling
// page and the services. It lives for the body's run. Threads: the thread that runs the body.
#pragma once

#include <string>

#include "app/arguments.h"
#include "app/invocation.h"
#include "base/result.h"
#include "base/task_runtime.h"
#include "config/updater_config.h"
#include "platform/credential_backend.h"
#include "platform/dialogs.h"
#include "platform/drive_platform.h"
#include "platform/host_app.h"
#include "platform/installer_launcher.h"
#include "platform/notifier.h"

namespace korvo::app {

class VerifiedBootstrapState;  // app/verified_bootstrap_state.h

struct CommandContext {
  platform::HostApp* host = nullptr;
  TaskRuntime* runtime = nullptr;
  VerifiedBootstrapState* bootstrap_state = nullptr;   // null until start-up registers it
  platform::CredentialBackend* credentials = nullptr;  // the user's credential store
  platform::DrivePlatform* drive = nullptr;            // drive letters and the file manager
  const config::UpdaterConfig* updater = nullptr;      // the application context's updater section
  platform::InstallerLauncher* installer = nullptr;    // starts an update's installer
  platform::Notifier* notifier = nullptr;              // desktop notifications
  platform::Dialogs* dialogs = nullptr;                // file-open and file-save dialogs
};

class CommandCall {
 public:
  CommandCall(const Invocation& invocation, const CommandContext& context)
      : invocation_(invocation),
        context_(context),
        args_(invocation.command(), invocation.args()) {}

  const std::string& command() const { return invocation_.command(); }
  const Arguments& args() const { return args_; }
  const CallerPage& page() const { return invocation_.page(); }

  platform::HostApp& host() const { return *context_.host; }
  TaskRuntime& runtime() const { return *context_.runtime; }
  // The shared state, or the error that answers the call when it was never registered.
  Result<VerifiedBootstrapState*, std::string> bootstrap_state() const;
  // The other services, or the same error when start-up gave none.
  Result<platform::CredentialBackend*, std::string> credentials() const;
  Result<platform::DrivePlatform*, std::string> drive() const;
  Result<const config::UpdaterConfig*, std::string> updater() const;
  Result<platform::InstallerLauncher*, std::string> installer() const;
  Result<platform::Notifier*, std::string> notifier() const;
  Result<platform::Dialogs*, std::string> dialogs() const;

 private:
  const Invocation& invocation_;
  const CommandContext& context_;
  Arguments args_;
};

// The answer of a call whose shared state was never registered.
std::string state_unavailable_text(std::string_view command);

}  // namespace korvo::app
