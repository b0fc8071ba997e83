/*
 * Assembles the application's fixed configuration from compile-time constants; build_app_context
 * fills each AppContext field from them, parsing the version text and deriving the grant table
 * from the capability.
 */
#include "config/app_context.h"

#include <fmt/format.h>

#include "base/app_version.h"
#include "bootstrap/service_identity.h"
#include "config/build_failure.h"

namespace korvo::config {
PackageInfo package_info(std::string_view version) {
  const auto parsed = parse_semantic_version(version);
  if (!parsed) fatal_build_error(fmt::format("version `{}` is not a semantic version", version));
  return PackageInfo{kProductName, *parsed, "korvo-desktop",
                     "Desktop client of the end-to-end encrypted Korvo-Chat"};
}

const WindowConfig* AppContext::window(std::string_view label) const {
  // A linear search that returns the first match; the pointer points into windows and stays valid
  // only while that vector is unchanged.
  for (const WindowConfig& config : windows) {
    if (config.label == label) return &config;
  }
  return nullptr;
}

WindowConfig main_window_config() {
  WindowConfig main;
  main.label = "main";
  main.page = "index.html";
  main.title = "Korvo-Chat \u2014 ORDAX";
  main.width = 1120;
  main.height = 760;
  main.min_width = 380;
  main.min_height = 540;
  // Flags not set here keep the struct's defaults: visible, focused, resizable, decorated and not
  // centred.
  return main;
}

AppContext build_app_context(EmbeddedAssets pages, IconBitmapSource& icons) {
  AppContext context;
  context.identity = Identity{kProductName, kAppVersion, kAppIdentifier};
  context.package = package_info(kAppVersion);
  context.web_data_folder = kAppIdentifier;
  context.windows = {main_window_config()};
  context.frontend_folder = "../../ui";
  context.assets = pages;
  context.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/icon.ico"};
  context.default_window_icon = load_default_window_icon(icons);
  context.updater = updater_config(kBaseDomain, kUpdaterPublicKey);
  context.capability = main_capability(kChatHost, kBaseDomain);
  // Built after capability is set, since the grant table is derived from it.
  context.grants = build_grant_table(context.capability);
  return context;
}

}  // namespace korvo::config
