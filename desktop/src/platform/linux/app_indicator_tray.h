// AppIndicatorTray: the tray as a status-notifier item (Ayatana AppIndicator), the tray of current
// Linux desktops, with its menu exported over the session bus.
//
// What the desktop delivers:
//   - the menu, which the desktop opens on a click of the icon; a chosen item reaches on_menu;
//   - no pointer events: a status-notifier desktop keeps the pointer to itself, so on_pointer is
//     never called. The item's `open` entry gives what a left click would.
// The tooltip is the item's title (a status-notifier item has no tooltip of its own) and its
// accessible description. The image goes to the desktop as a PNG file in a private folder of the
// user's runtime folder, since an item names its icon instead of carrying pixels; when that file
// cannot be written the icon has no image. Where no status-notifier host runs, AppIndicator falls
// back to an icon in the older system tray, with the same menu.
//
// The indicator, its menu and handlers live until the process ends. Threads: the UI thread, after
// GTK is initialised.
#pragma once

#include "platform/tray.h"

namespace korvo::platform {

class AppIndicatorTray final : public Tray {
 public:
  Result<void, std::string> create(const TraySpec& spec, TrayHandlers handlers) override;
};

}  // namespace korvo::platform
