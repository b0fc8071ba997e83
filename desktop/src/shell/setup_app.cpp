#include "shell/setup_app.h"

#include <system_error>
#include <thread>
#include <utility>

#include "base/fatal_error.h"
#include "drive/drive_mapping.h"
#include "shell/tray_callbacks.h"
#include "shell/tray_icon.h"
#include "vault/vault_watcher.h"

namespace korvo::shell {

VaultWatcherStarter detached_vault_watcher(platform::CredentialBackend& store) {
  return [&store](std::filesystem::path root, VaultWatcherStop stop) {
    try {
      std::thread(vault::run_vault_watcher, std::move(root), std::move(stop), std::ref(store))
          .detach();
    } catch (const std::system_error& error) {
      fatal_error(std::string("failed to spawn the vault watcher thread: ") + error.what());
    }
  };
}

Result<void, std::string> setup_app(const SetupServices& services,
                                    VaultWatcherStop vault_watcher_stop) {
  // 1-3. The drive, and the watcher only on a drive that is mapped. The letter is not needed.
  if (auto mount = drive::mount_drive(services.drive)) {
    services.start_vault_watcher(std::move(mount->root), std::move(vault_watcher_stop));
  }
  vault_watcher_stop.reset();

  // 4-6. The tray icon with its menu; the callbacks reach the host and the drive.
  platform::TrayHandlers handlers;
  handlers.on_menu = [services = TrayServices{services.host, services.drive}](
                         const std::string& item_id) { handle_tray_menu(services, item_id); };
  handlers.on_pointer = [&host = services.host](const platform::TrayEvent& event) {
    handle_tray_click(host, event);
  };
  return services.tray.create(tray_spec(services.default_window_icon), std::move(handlers));
}

}  // namespace korvo::shell
