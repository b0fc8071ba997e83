// The window-event listener, called on the UI thread for every event of every window.
//
// hide_main_on_close handles one event: a close request of window `main`, which it turns into
// hiding the window (the result ignored) and cancels, so that `main` lives on in the tray with
// its page. Every other event, `control`'s close request among them, keeps the host's default.
//
// on_window_event is the program's listener: hide_main_on_close, and the images of a window's
// pages dropped when its page ends or the window goes.
#pragma once

#include "platform/desktop_host.h"

namespace korvo::shell {

void hide_main_on_close(platform::HostApp& host, platform::WindowEvent& event);

void on_window_event(platform::HostApp& host, platform::WindowEvent& event);

}  // namespace korvo::shell
