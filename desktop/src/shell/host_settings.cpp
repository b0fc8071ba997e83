/*
 * Turns the application context into the host's settings: product name, local scheme and host, web
 * data folder, one window spec per configured window, an asset lookup and an optional default
 * icon. It also wraps the context's grant table into the rule the page bridge asks for each call.
 */
#include "shell/host_settings.h"

#include <cmath>
#include <string>

#include "config/grants.h"
#include "config/local_origin.h"

namespace korvo::shell {
namespace {

// Rounds to the nearest integer with halves away from zero, so 799.5 becomes 800, then narrows to
// int.
int pixels(double logical) { return static_cast<int>(std::lround(logical)); }

platform::WindowSpec window_spec(const config::WindowConfig& window) {
  return platform::WindowSpec{std::string(window.label), std::string(window.page),
                              std::string(window.title), pixels(window.width),
                              pixels(window.height),     pixels(window.min_width),
                              pixels(window.min_height)};
}

}  // namespace

platform::HostSettings host_settings(const config::AppContext& context,
                                     const std::filesystem::path& local_app_data) {
  platform::HostSettings settings;
  settings.app_name = std::string(context.identity.product_name);
  settings.local_scheme = std::string(config::kLocalScheme);
  settings.local_host = std::string(config::kLocalHost);
  settings.web_data_dir = local_app_data / std::string(context.web_data_folder);
  for (const config::WindowConfig& window : context.windows) {
    settings.windows.push_back(window_spec(window));
  }
  const config::EmbeddedAssets assets = context.assets;
  settings.assets =
      [assets](std::string_view path) -> Result<std::optional<platform::PageAsset>, std::string> {
    // A path the assets do not have answers an empty optional, meaning not found rather than an
    // error; a known path whose load fails answers that error.
    if (assets.find(path) == nullptr) return std::optional<platform::PageAsset>();
    KORVO_ASSIGN_OR_RETURN(config::Asset asset, assets.load(path));
    return std::optional<platform::PageAsset>(
        platform::PageAsset{std::move(asset.bytes), std::string(asset.mime_type)});
  };
  if (context.default_window_icon) {
    const config::WindowIcon& icon = *context.default_window_icon;
    // The icon's pixels are copied and its unsigned sizes narrowed to int.
    settings.default_icon = platform::WindowIcon{icon.rgba, static_cast<int>(icon.width),
                                                 static_cast<int>(icon.height)};
  }
  return settings;
}

GrantRule context_grant_rule(const config::AppContext& context) {
  // The rule keeps a pointer to the grant table, so the context must outlive every use of the
  // rule.
  const config::GrantTable* grants = &context.grants;
  return [grants](std::string_view command,
                  const CallOrigin& origin) -> Result<CallRoute, std::string> {
    KORVO_ASSIGN_OR_RETURN(
        const config::CommandRoute route,
        config::decide_command(*grants, config::CommandCall{command, origin.window_label,
                                                            origin.frame_url, origin.local_page}));
    // Every route other than kOwnCommand goes to the host's built-in handling.
    return route == config::CommandRoute::kOwnCommand ? CallRoute::kOwnCommand
                                                      : CallRoute::kBuiltIn;
  };
}

}  // namespace korvo::shell
