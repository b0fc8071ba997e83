// The application context: the program's compiled-in description of itself. Its identity, its one
// configured window, its embedded pages, its security settings, its icons, the updater's settings
// and the grants of built-in commands. The program reads no settings file; every value is fixed
// when it is built.
//
// build_app_context runs once per process, on the start-up thread that builds the configuration;
// the context then belongs to the application, unchanged until the process ends, and may be read
// from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/capability.h"
#include "config/embedded_assets.h"
#include "config/grant_table.h"
#include "config/semantic_version.h"
#include "config/updater_config.h"
#include "config/window_icon.h"

namespace korvo::config {

struct Identity {
  std::string_view product_name;  // "Korvo"
  std::string_view version;       // "0.1.2"
  // "client.korvo.desktop": also the credential store's service name, and the name of the
  // folder of the web views' data (storage, cache, cookies) in the local application data
  // folder, which both windows share.
  std::string_view identifier;
};

struct PackageInfo {
  std::string_view product_name;
  SemanticVersion version;  // parsed from Identity::version
  std::string_view package_name;
  std::string_view description;
};

// A window that the host creates when its event loop is ready. Sizes are of the content area, in
// logical pixels.
struct WindowConfig {
  std::string_view label;
  std::string_view page;  // the embedded page it opens with, e.g. "index.html"
  std::string_view title;
  double width = 0;
  double height = 0;
  double min_width = 0;
  double min_height = 0;
  // No maximum size and no position: the system places the window.
  bool visible = true;  // shown at once
  bool focus = true;    // and focused
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool file_drop = true;  // files may be dropped onto the page
  bool center = false;
};

struct SecuritySettings {
  std::optional<std::string> content_security_policy;  // none: the pages' inline code runs
  bool freeze_prototype = false;
  bool isolation_layer = false;       // the pages call the host directly
  bool file_asset_protocol = false;   // no files from the disk are served to pages
  bool global_page_interface = true;  // window.korvoHost in every page
};

struct AppContext {
  Identity identity;
  PackageInfo package;
  std::string_view web_data_folder;   // a folder of this name in the local application data folder
  std::vector<WindowConfig> windows;  // exactly `main`
  std::string_view frontend_folder;   // where the pages come from, relative to desktop/config
  EmbeddedAssets assets;
  SecuritySettings security;
  std::vector<std::string_view> bundle_icons;  // icon files, relative to desktop/config
  std::optional<WindowIcon> default_window_icon;
  UpdaterConfig updater;  // the only plug-in with settings
  Capability capability;
  GrantTable grants;

  // The configured window with this label, or null.
  const WindowConfig* window(std::string_view label) const;
};

// The package information for the version text `version`, parsed as a semantic version; a text
// that is none ends the process with a fatal report.
PackageInfo package_info(std::string_view version);

// Window `main`: "Korvo-Chat — ORDAX", 1120 x 760, at least 380 x 540, opening index.html.
WindowConfig main_window_config();

// Builds the context over the embedded pages, with the default window icon from `icons`. A value
// that does not parse (the version, a grant pattern) ends the process with a fatal report.
AppContext build_app_context(EmbeddedAssets pages, IconBitmapSource& icons);

}  // namespace korvo::config
