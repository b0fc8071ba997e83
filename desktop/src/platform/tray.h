// Tray: the program's icon in the desktop's status area, with a menu of plain text items.
//
// The shell builds the tray once, in the setup step. A click on a menu item reaches the handler
// with the item's id, on the UI thread. Where the desktop delivers pointer events on the icon
// itself, they reach the handler too; where it does not, the menu is the only way in.
//
// Threads: the UI thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"

namespace korvo::platform {

struct TrayMenuItem {
  std::string id;    // "open", "control", "drive", "quit"
  std::string text;  // shown as written: no mnemonic processing
};

struct TrayImage {
  Bytes rgba;  // width * height pixels of red, green, blue, alpha
  int width = 0;
  int height = 0;
};

struct TraySpec {
  std::string id;  // "korvo-tray"
  std::string tooltip;
  std::optional<TrayImage> image;
  std::vector<TrayMenuItem> menu;
};

enum class TrayEventKind { kMenuItem, kClick, kDoubleClick, kEnter, kLeave, kMove };

struct TrayEvent {
  TrayEventKind kind = TrayEventKind::kMenuItem;
  std::string menu_id;  // kMenuItem only
};

class Tray {
 public:
  virtual ~Tray() = default;

  // Puts the icon in place; fails with the platform's error text.
  virtual Result<void, std::string> create(const TraySpec& spec,
                                           std::function<void(const TrayEvent&)> on_event) = 0;
};

}  // namespace korvo::platform
