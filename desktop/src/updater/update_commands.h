// The two update commands, korvo_check_update and korvo_install_update, both asynchronous and
// without arguments, and their work over the updater settings, the running program, the host (for
// progress events) and the installer launcher that they are given. The commands take the settings
// from the application context's updater section (endpoints, public key), with the program's
// version, this build's platform keys and the system's trust store.
//
//   check   {"available":true,"currentVersion":"0.1.2","latestVersion":"0.2.0","notes":null}
//           or "updater init error: {}" / "update check failed: {}"
//   install the check again; "already_up_to_date" when there is no newer release (no event is
//           sent); else the download with its progress events, the verification and the
//           installer's start, which ends the process; or "updater init error: {}",
//           "update check failed: {}", "update install failed: {}"
//
// Each call obtains its own updater and runs its own check; nothing is kept between calls.
// Blocks its thread for the exchanges; several calls may run at once.
#pragma once

#include <optional>
#include <string>

#include "app/command.h"
#include "app/command_call.h"
#include "base/result.h"
#include "config/updater_config.h"
#include "platform/host_app.h"
#include "platform/installer_launcher.h"
#include "updater/updater.h"

namespace korvo::updater {

struct UpdateCheckResult {
  bool available = false;
  std::string current_version;
  std::optional<std::string> latest_version;  // normalized; null without an update
  std::optional<std::string> notes;           // as received; null without notes or update
};

// Compact JSON, members in the order above, nulls written.
std::string update_check_result_json(const UpdateCheckResult& result);

Result<UpdateCheckResult, std::string> check_update(const UpdaterSettings& settings,
                                                    const platform::RunningProgram& program);

enum class InstallOutcome {
  kAlreadyUpToDate,
  kInstallerStarted,  // only ever seen with a launcher that does not end the process
};

Result<InstallOutcome, std::string> install_update(const UpdaterSettings& settings,
                                                   platform::InstallerLauncher& launcher,
                                                   platform::HostApp& host);

// The settings of the program's updater from the application context's section.
UpdaterSettings program_updater_settings(const config::UpdaterConfig& config);

app::CommandResult korvo_check_update(app::CommandCall& call);
// Answers "already_up_to_date", or fails; when the installer starts, the process ends first.
app::CommandResult korvo_install_update(app::CommandCall& call);

}  // namespace korvo::updater
