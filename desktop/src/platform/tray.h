// Tray: the program's icon in the desktop's status area, with a flat menu of plain text items.
//
// The shell builds the tray once, in the setup step, and the host keeps it until the process ends.
// A chosen menu item reaches `on_menu` with the item's id; pointer events on the icon reach
// `on_pointer`, where the desktop delivers them (see the backend: a status-notifier desktop
// delivers none, its menu is the only way in). Both run on the UI thread.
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
  std::string text;  // shown as written: no mnemonic or accelerator is read from it
};

struct TrayImage {
  Bytes rgba;  // width * height pixels of red, green, blue, alpha, rows top to bottom
  int width = 0;
  int height = 0;
};

struct TraySpec {
  std::string id;  // names the icon to the desktop: "korvo-tray"
  std::string tooltip;
  std::optional<TrayImage> image;  // none: the backend's own look
  std::vector<TrayMenuItem> menu;  // in this order, all enabled
};

// A pointer event on the icon.
enum class TrayEventKind { kClick, kDoubleClick, kEnter, kMove, kLeave };
enum class MouseButton { kLeft, kRight, kMiddle };
enum class ButtonState { kUp, kDown };  // up: released

struct TrayEvent {
  TrayEventKind kind = TrayEventKind::kClick;
  MouseButton button = MouseButton::kLeft;  // clicks and double clicks
  ButtonState state = ButtonState::kUp;     // clicks
};

struct TrayHandlers {
  std::function<void(const std::string& item_id)> on_menu;
  std::function<void(const TrayEvent& event)> on_pointer;
};

class Tray {
 public:
  virtual ~Tray() = default;

  // Puts the icon with its menu in place, or fails with the platform's error text and leaves
  // nothing behind. An image that the backend cannot show is left out without an error.
  virtual Result<void, std::string> create(const TraySpec& spec, TrayHandlers handlers) = 0;
};

}  // namespace korvo::platform
