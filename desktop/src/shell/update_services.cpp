/*
 * Points the command context at the context's updater and at the installer launcher, storing their
 * addresses rather than copies.
 */
#include "shell/update_services.h"

namespace korvo::shell {

void give_update_services(app::CommandContext& commands, const config::AppContext& context,
                          platform::InstallerLauncher& installer) {
  commands.updater = &context.updater;
  commands.installer = &installer;
}

}  // namespace korvo::shell
