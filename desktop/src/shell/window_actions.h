// What the tray does with windows: bring one forward, and build the Control Center window.
//
// Both look the window up afresh each time and report nothing: every failure is ignored.
//
// Threads: the UI thread.
#pragma once

#include <string_view>

#include "platform/host_app.h"

namespace korvo::shell {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kControlWindow = "control";

// Window `control`: the Control Center page, "Korvo Desktop Control Center — API v1 & Drive (S:)",
// 760 x 640, at least 480 x 460.
platform::WindowSpec control_window_spec();

// Shows the window with this label, restores it from the minimized state and gives it the focus.
// Nothing when there is no such window; a step that fails does not stop the next.
void bring_window_forward(platform::HostApp& host, std::string_view label);

// Builds window `control`. The host shows it as it builds it, so no show or focus follows; a
// failed build leaves no window, and the next request tries again.
void open_control_window(platform::HostApp& host);

}  // namespace korvo::shell
