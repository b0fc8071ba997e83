// The window-event listener: called on the UI thread for every event of every window (a close
// request, which it may cancel, focus changes, a window gone).
#pragma once

#include "platform/desktop_host.h"

namespace korvo::shell {

void on_window_event(platform::HostApp& host, platform::WindowEvent& event);

}  // namespace korvo::shell
