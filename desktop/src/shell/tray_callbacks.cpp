/*
 * Routes the tray's pointer events and menu ids to window actions and the drive: a released left
 * click or the open item brings `main` forward, control brings `control` forward or builds it,
 * drive opens the drive folder and quit exits with 0.
 */
#include "shell/tray_callbacks.h"

#include "drive/drive_mapping.h"
#include "shell/tray_icon.h"
#include "shell/window_actions.h"

namespace korvo::shell {

bool is_tray_activation(const platform::TrayEvent& event) {
  return event.kind == platform::TrayEventKind::kClick &&
         event.button == platform::MouseButton::kLeft && event.state == platform::ButtonState::kUp;
}

void handle_tray_click(platform::HostApp& host, const platform::TrayEvent& event) {
  if (is_tray_activation(event)) bring_window_forward(host, kMainWindow);
}

void handle_tray_menu(const TrayServices& services, std::string_view item_id) {
  if (item_id == kTrayOpen) {
    bring_window_forward(services.host, kMainWindow);
  } else if (item_id == kTrayControl) {
    // The host is asked on every choice, so a `control` window that was closed is built again.
    if (services.host.find_window(kControlWindow)) {
      bring_window_forward(services.host, kControlWindow);
    } else {
      open_control_window(services.host);
    }
  } else if (item_id == kTrayDrive) {
    (void)drive::open_drive(services.drive);
  } else if (item_id == kTrayQuit) {
    services.host.exit(0);
  }
}

}  // namespace korvo::shell
