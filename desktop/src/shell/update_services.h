// The update commands' part of the command context: the updater section of the application
// context, and the launcher that starts a verified installer and ends the process. Start-up gives
// them to the program's commands through here, and korvo-invoke to its own, so that both check
// and install alike.
//
// Threads: the main thread, before any command runs. `context` and `installer` must outlive every
// command.
#pragma once

#include "app/command_call.h"
#include "config/app_context.h"
#include "platform/installer_launcher.h"

namespace korvo::shell {

void give_update_services(app::CommandContext& commands, const config::AppContext& context,
                          platform::InstallerLauncher& installer);

}  // namespace korvo::shell
