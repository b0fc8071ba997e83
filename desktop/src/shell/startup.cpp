/*
 * Assembles the desktop program and runs it: one heap-allocated Program holds every long-lived
 * service, the command context and the bridge, the host hooks capture a pointer to it, and the
 * host's event loop drives start, setup, window events and page calls. The application context is
 * built before the loop runs, so every hook may dereference it. When the loop ends, the stop flag
 * is set and the process exits without running destructors.
 */
#include "shell/startup.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>

#include "app/verified_bootstrap_state.h"
#include "appdata/app_data.h"
#include "base/fatal_error.h"
#include "base/task_runtime.h"
#include "config/local_origin.h"
#include "platform/linux/app_indicator_tray.h"
#include "platform/linux/linux_drive_platform.h"
#include "platform/linux/posix_process_runner.h"
#include "platform/linux/process_installer_launcher.h"
#include "platform/linux/secret_service_backend.h"
#include "shell/builtin_commands.h"
#include "shell/command_table.h"
#include "shell/context_thread.h"
#include "shell/facilities.h"
#include "shell/host_settings.h"
#include "shell/page_bridge.h"
#include "shell/setup_app.h"
#include "shell/test_profile.h"
#include "shell/update_services.h"
#include "shell/window_events.h"

namespace korvo::shell {
namespace {

// Everything start-up makes lives until the process ends: detached tasks and the vault watcher may
// still use it, and no destructor of it ever runs.
struct Program {
  // Shared by this struct and the setup hook; the vault watcher ends up holding the hook's handle.
  std::shared_ptr<std::atomic<bool>> vault_watcher_stop;
  app::VerifiedBootstrapState bootstrap_state;
  Facilities facilities;
  platform::PosixProcessRunner process_runner;
  platform::SecretServiceBackend credentials;
  std::unique_ptr<platform::LinuxDrivePlatform> drive;
  std::unique_ptr<platform::ProcessInstallerLauncher> installer;
  platform::AppIndicatorTray tray;
  app::CommandContext commands;
  PageBridge bridge;
  std::optional<config::AppContext> context;
};

}  // namespace

void run_korvo_desktop(int argc, char** argv, ContextBuilder build_context) {
  // Never deleted: detached tasks and the vault watcher may still use it when the process exits.
  auto* program = new Program;

  // 1. The stop flag; the setup step holds the second handle.
  program->vault_watcher_stop = std::make_shared<std::atomic<bool>>(false);
  // The copy moves into the setup hook, which hands it to setup_app.
  std::shared_ptr<std::atomic<bool>> setup_stop_handle = program->vault_watcher_stop;

  // 2. The shared state, empty, and the services that commands use.
  program->drive = std::make_unique<platform::LinuxDrivePlatform>(
      program->process_runner, platform::LinuxDrivePlatform::default_subst_program());
  program->installer =
      std::make_unique<platform::ProcessInstallerLauncher>(program->process_runner);
  app::CommandContext& commands = program->commands;
  commands.runtime = &TaskRuntime::shared();
  commands.bootstrap_state = &program->bootstrap_state;
  commands.credentials = &program->credentials;
  commands.drive = program->drive.get();
  // 3. The facilities, in order; commands reach the notifications.
  commands.notifier = &program->facilities.notifications;
  commands.dialogs = &program->facilities.dialogs;

  // 4. The hooks.
  platform::HostHooks hooks;
  // Sets the host pointer for commands before initialising the facilities; the context it reads is
  // emplaced in step 5, before the host runs.
  hooks.start = [program](platform::HostApp& host) -> Result<void, std::string> {
    program->commands.host = &host;
    return init_facilities(program->facilities, *program->context, *program->installer);
  };
  // mutable so the handle can be moved out of the capture into setup_app.
  hooks.setup = [program, stop = std::move(setup_stop_handle)](
                    platform::HostApp& host) mutable -> Result<void, std::string> {
    const SetupServices services{host, *program->drive, program->tray,
                                 program->context->default_window_icon,
                                 detached_vault_watcher(program->credentials)};
    return setup_app(services, std::move(stop));
  };
  hooks.window_event = &on_window_event;
  // The tray keeps the program alive while no window is shown.
  hooks.keep_running_without_windows = true;
  hooks.page_call = [program](platform::HostApp&, platform::PageCall call,
                              platform::PageReply reply) {
    handle_page_call(program->bridge, std::move(call), std::move(reply));
  };
  hooks.page_hears_events = [program](std::string_view window_label, std::string_view page_url) {
    return page_hears_events(program->bridge, window_label, page_url);
  };

  // 5. The application context, on its own thread.
  program->context.emplace(build_on_context_thread<config::AppContext>(std::move(build_context)));
  const config::AppContext& context = *program->context;
  give_update_services(commands, context, *program->installer);
  // Built only after the context exists because its grant rule comes from it.
  program->bridge = PageBridge{context_grant_rule(context), &config::is_local_page_url,
                               command_table(), builtin_commands(), &program->commands};

  // 6. The host and its event loop.
  platform::HostSettings settings = host_settings(context, appdata::app_data_dir().parent_path());
  settings.test = test_profile_settings(argc, argv);
  auto ended = platform::run_desktop_host(std::move(settings), std::move(hooks));
  // Any error from the host ends in fatal_error with the prefixed text.
  if (!ended) fatal_error("error while running Korvo Desktop: " + ended.error());

  program->vault_watcher_stop->store(true);
  // _exit skips stdio flushing and destructors, so buffered output is flushed by hand first.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(*ended);
}

}  // namespace korvo::shell
