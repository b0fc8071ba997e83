/*
 * Initialises the notifier under the product name, then builds an updater only to vet the updater
 * settings; its value is dropped, and the first error stops the rest.
 */
#include "shell/facilities.h"

#include "updater/update_commands.h"
#include "updater/updater.h"

namespace korvo::shell {

Result<void, std::string> init_facilities(Facilities& facilities, const config::AppContext& context,
                                          platform::InstallerLauncher& installer) {
  // Dialogs: nothing to set up.
  KORVO_RETURN_IF_ERROR(facilities.notifications.init(std::string(context.identity.product_name)));
  KORVO_RETURN_IF_ERROR(updater::Updater::create(updater::program_updater_settings(context.updater),
                                                 installer.running_program()));
  return {};
}

}  // namespace korvo::shell
