// The host facilities that the program uses, registered and initialised in this order: dialogs,
// notifications, the updater. Each is initialised with the section of the application context
// that bears its name; only the updater has one. The updater facility keeps no state between
// commands (each update command makes its updater afresh); setting it up checks its section once,
// so that an unusable one (no endpoint, an endpoint that is not HTTPS) stops start-up.
//
// Owned by start-up for the life of the process. Threads: the UI thread.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "config/app_context.h"
#include "platform/dialogs.h"
#include "platform/installer_launcher.h"
#include "platform/linux/gtk_dialogs.h"
#include "platform/linux/libnotify_notifier.h"

namespace korvo::shell {

struct Facilities {
  platform::GtkDialogs dialogs;
  platform::LibnotifyNotifier notifications;
};

// Initialises the facilities in order; the first failure is the result.
Result<void, std::string> init_facilities(Facilities& facilities, const config::AppContext& context,
                                          platform::InstallerLauncher& installer);

}  // namespace korvo::shell
