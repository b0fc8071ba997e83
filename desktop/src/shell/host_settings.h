// What the desktop host is given from the application context: the configured windows, the local
// pages' origin and assets, the default window icon and the web views' data folder.
//
// Pure assembly; the context must outlive the settings (the asset lookup reads it).
#pragma once

#include <filesystem>

#include "config/app_context.h"
#include "platform/desktop_host.h"
#include "shell/page_bridge.h"

namespace korvo::shell {

// `local_app_data` is the user's local application data folder; the web views keep their data in
// the folder named after the identifier in it.
platform::HostSettings host_settings(const config::AppContext& context,
                                     const std::filesystem::path& local_app_data);

// The grant rule of the context's grant table, for the page bridge.
GrantRule context_grant_rule(const config::AppContext& context);

}  // namespace korvo::shell
