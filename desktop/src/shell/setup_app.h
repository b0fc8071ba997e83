// setup_app: the start-up step that the host runs once on the UI thread when its event loop is
// ready and window `main` exists. Its error is fatal: the host ends start-up with its text.
//
// It receives the second handle of the vault watcher's stop flag, which it hands to the watcher.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "app/command_call.h"
#include "base/result.h"
#include "config/app_context.h"
#include "platform/host_app.h"

namespace korvo::shell {

struct SetupServices {
  platform::HostApp& host;
  const config::AppContext& context;
  const app::CommandContext& commands;
  std::shared_ptr<std::atomic<bool>> vault_watcher_stop;
};

Result<void, std::string> setup_app(SetupServices& services);

}  // namespace korvo::shell
