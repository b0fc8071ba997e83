// setup_app: the start-up step that the host runs once on the UI thread when its event loop is
// ready and window `main` exists. Its error is fatal: the host ends start-up with its text.
//
// In this order:
//   1. map the drive (drive/drive_mapping.h);
//   2. only when that succeeded, start the vault watcher on the drive root, never the letter,
//      handing it the step's handle on the stop flag;
//   3. when it failed, drop the error without a trace: no watcher runs in this process;
//   4-6. put the tray icon `korvo-tray` with its four items in place (tray_icon.h), with the
//      default window icon as its image when there is one; the menu goes to handle_tray_menu,
//      pointer events to handle_tray_click (tray_callbacks.h). A tray that cannot be made is the
//      step's error; what was done before stays done.
//
// What the services refer to must outlive the event loop: the tray's callbacks keep using the
// host and the drive platform.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "config/window_icon.h"
#include "platform/credential_backend.h"
#include "platform/drive_platform.h"
#include "platform/host_app.h"
#include "platform/tray.h"

namespace korvo::shell {

using VaultWatcherStop = std::shared_ptr<std::atomic<bool>>;

// Starts the vault watcher thread on a drive root; the thread owns the handle it is given.
using VaultWatcherStarter = std::function<void(std::filesystem::path root, VaultWatcherStop stop)>;

struct SetupServices {
  platform::HostApp& host;
  platform::DrivePlatform& drive;
  platform::Tray& tray;
  const std::optional<config::WindowIcon>& default_window_icon;
  VaultWatcherStarter start_vault_watcher;
};

// A starter that runs the vault watcher (vault/vault_watcher.h) on a detached thread of its own
// over `store`, which must outlive the process. A thread that cannot be started is fatal.
VaultWatcherStarter detached_vault_watcher(platform::CredentialBackend& store);

// Consumes `vault_watcher_stop`: it moves into the watcher, or is released.
Result<void, std::string> setup_app(const SetupServices& services,
                                    VaultWatcherStop vault_watcher_stop);

}  // namespace korvo::shell
