/*
 * Holds the tray's window actions. Bringing a window forward looks it up by label, then shows,
 * unminimizes and focuses it, with each result discarded. Building `control` uses the fixed spec
 * below.
 */
#include "shell/window_actions.h"

#include <memory>
#include <string>

namespace korvo::shell {

platform::WindowSpec control_window_spec() {
  platform::WindowSpec spec;
  spec.label = std::string(kControlWindow);
  spec.page = "control-center.html";
  spec.title = "Korvo Desktop Control Center — API v1 & Drive (S:)";
  spec.width = 760;
  spec.height = 640;
  spec.min_width = 480;
  spec.min_height = 460;
  return spec;
}

void bring_window_forward(platform::HostApp& host, std::string_view label) {
  const std::shared_ptr<platform::Window> window = host.find_window(label);
  // A missing window ends the call before any step is taken.
  if (!window) return;
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
}

// The created window and any error are both dropped.
void open_control_window(platform::HostApp& host) {
  (void)host.create_window(control_window_spec());
}

}  // namespace korvo::shell
