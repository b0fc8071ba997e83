// The tray's two callbacks, on the UI thread. They keep no state, ask the host afresh whether a
// window exists, and report nothing.
//
//   handle_tray_click  a released left-button click on the icon brings `main` forward; every other
//                      pointer event does nothing
//   handle_tray_menu   open: bring `main` forward; control: bring `control` forward, or build it
//                      when there is none; drive: open the drive in the file manager, its error
//                      dropped; quit: ask the loop to end the process with code 0; any other id
//                      (compared exactly): nothing
#pragma once

#include <string_view>

#include "platform/drive_platform.h"
#include "platform/host_app.h"
#include "platform/tray.h"

namespace korvo::shell {

struct TrayServices {
  platform::HostApp& host;
  platform::DrivePlatform& drive;
};

// The one pointer event that acts: a click of the left button, released.
bool is_tray_activation(const platform::TrayEvent& event);

void handle_tray_click(platform::HostApp& host, const platform::TrayEvent& event);
void handle_tray_menu(const TrayServices& services, std::string_view item_id);

}  // namespace korvo::shell
