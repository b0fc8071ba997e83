/*
 * Connects the Updater to the app's two update commands. obtain_updater and run_check wrap
 * creating and checking, and prefix any error with the stage that failed. check_update turns the
 * optional Update into a result that update_check_result_json writes as JSON. install_update
 * repeats those two steps and then downloads and installs, reporting progress to the host through
 * two callbacks. The command entry points build the settings from the app's updater config and
 * take the running program from the call's installer launcher.
 */
#include "updater/update_commands.h"

#include <memory>

#include "base/app_version.h"
#include "json/json_writer.h"
#include "updater/platform_keys.h"
#include "updater/update_install.h"
#include "updater/update_progress.h"

namespace korvo::updater {
namespace {

Result<Updater, std::string> obtain_updater(const UpdaterSettings& settings,
                                            const platform::RunningProgram& program) {
  auto updater = Updater::create(settings, program);
  // The prefix tells the caller which stage failed; the tests compare these full texts exactly.
  if (!updater) return make_unexpected("updater init error: " + updater.error());
  return std::move(*updater);
}

Result<std::optional<Update>, std::string> run_check(const Updater& updater) {
  auto update = updater.check();
  if (!update) return make_unexpected("update check failed: " + update.error());
  return std::move(*update);
}

}  // namespace

std::string update_check_result_json(const UpdateCheckResult& result) {
  json::JsonWriter w;
  w.begin_object();
  w.key("available").boolean(result.available);
  w.key("currentVersion").string(result.current_version);
  w.key("latestVersion");
  // The conditional is used only for its side effect: either branch writes the value after
  // "latestVersion", so the key is never left without one.
  result.latest_version ? w.string(*result.latest_version) : w.null();
  w.key("notes");
  result.notes ? w.string(*result.notes) : w.null();
  w.end_object();
  return w.take();
}

Result<UpdateCheckResult, std::string> check_update(const UpdaterSettings& settings,
                                                    const platform::RunningProgram& program) {
  KORVO_ASSIGN_OR_RETURN(const Updater updater, obtain_updater(settings, program));
  KORVO_ASSIGN_OR_RETURN(const std::optional<Update> update, run_check(updater));
  UpdateCheckResult result;
  result.current_version = settings.current_version;
  // Only a found update sets available, latest_version and notes; otherwise they keep the values
  // of a default UpdateCheckResult, while current_version is always filled from the settings.
  if (update) {
    result.available = true;
    result.latest_version = update->version;
    result.notes = update->notes;
  }
  return result;
}

Result<InstallOutcome, std::string> install_update(const UpdaterSettings& settings,
                                                   platform::InstallerLauncher& launcher,
                                                   platform::HostApp& host) {
  KORVO_ASSIGN_OR_RETURN(const Updater updater,
                         obtain_updater(settings, launcher.running_program()));
  KORVO_ASSIGN_OR_RETURN(const std::optional<Update> update, run_check(updater));
  // When there is no update, nothing is downloaded and the launcher is never used.
  if (!update) return InstallOutcome::kAlreadyUpToDate;

  // One record shared by the two callbacks, released with them when the download ends.
  auto state = std::make_shared<UpdateDownloadState>();
  DownloadCallbacks callbacks;
  // `host` is captured by reference, so it must outlive every call of these callbacks.
  callbacks.on_chunk = [state, &host](std::size_t length, std::optional<std::uint64_t> total) {
    report_update_chunk(*state, host, length, total);
  };
  callbacks.on_downloaded = [state, &host] { report_update_downloaded(*state, host); };
  auto installed = download_and_install(updater, *update, callbacks, launcher);
  // A failure here is given its own prefix, separate from init and check failures.
  if (!installed) return make_unexpected("update install failed: " + installed.error());
  return InstallOutcome::kInstallerStarted;
}

UpdaterSettings program_updater_settings(const config::UpdaterConfig& config) {
  UpdaterSettings settings;
  settings.endpoints = config.endpoints;
  settings.pubkey = config.pubkey;
  // The current version comes from this build's kAppVersion, and the platform keys from this build
  // too, not from the config.
  settings.current_version = std::string(kAppVersion);
  settings.platform_keys = this_build_platform_keys();
  return settings;
}

app::CommandResult korvo_check_update(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(const config::UpdaterConfig* config, call.updater());
  // The launcher supplies the running program from which the Updater derives its extract path.
  KORVO_ASSIGN_OR_RETURN(platform::InstallerLauncher * launcher, call.installer());
  KORVO_ASSIGN_OR_RETURN(
      const UpdateCheckResult result,
      check_update(program_updater_settings(*config), launcher->running_program()));
  return app::JsonText{update_check_result_json(result)};
}

app::CommandResult korvo_install_update(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(const config::UpdaterConfig* config, call.updater());
  KORVO_ASSIGN_OR_RETURN(platform::InstallerLauncher * launcher, call.installer());
  KORVO_ASSIGN_OR_RETURN(const InstallOutcome outcome,
                         install_update(program_updater_settings(*config), *launcher, call.host()));
  // A launcher that returns after starting the installer is a test's: the process lives on.
  return outcome == InstallOutcome::kAlreadyUpToDate ? app::string_json("already_up_to_date")
                                                     : app::null_json();
}

}  // namespace korvo::updater
