#include "shell/window_events.h"

namespace korvo::shell {

void on_window_event(platform::HostApp&, platform::WindowEvent&) {
  // Every event keeps the host's default: a close request closes the window.
}

}  // namespace korvo::shell
