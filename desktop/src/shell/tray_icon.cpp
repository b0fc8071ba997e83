/*
 * Builds the tray description from fixed texts: id, tooltip and four menu entries in the order
 * open, control, drive, quit. An image is set only when an icon is given, its width and height
 * cast to int.
 */
#include "shell/tray_icon.h"

#include <string>

namespace korvo::shell {

platform::TraySpec tray_spec(const std::optional<config::WindowIcon>& icon) {
  platform::TraySpec spec;
  spec.id = std::string(kTrayId);
  spec.tooltip = std::string(kTrayTooltip);
  if (icon) {
    spec.image = platform::TrayImage{icon->rgba, static_cast<int>(icon->width),
                                     static_cast<int>(icon->height)};
  }
  // Each entry pairs the id that handle_tray_menu compares with the label shown.
  spec.menu = {
      {std::string(kTrayOpen), "Open Korvo Chat"},
      {std::string(kTrayControl), "Korvo Control Center (API v1 & S:)"},
      {std::string(kTrayDrive), "Open Korvo Drive (S:)"},
      {std::string(kTrayQuit), "Quit Korvo"},
  };
  return spec;
}

}  // namespace korvo::shell
