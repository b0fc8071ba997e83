/*
 * Handles window events. A page-end or destroy event drops the page images kept under that
 * window's label. Every event then passes to hide_main_on_close, which acts only on `main`'s close
 * request.
 */
#include "shell/window_events.h"

#include <memory>

#include "shell/builtin_groups.h"
#include "shell/window_actions.h"

namespace korvo::shell {

void hide_main_on_close(platform::HostApp& host, platform::WindowEvent& event) {
  if (event.kind != platform::WindowEventKind::kCloseRequested || event.label != kMainWindow) {
    return;
  }
  // Set even when `main` is not found or hiding fails, so the close is cancelled either way.
  if (const std::shared_ptr<platform::Window> main = host.find_window(kMainWindow)) {
    (void)main->hide();
  }
  event.prevent_close = true;
}

void on_window_event(platform::HostApp& host, platform::WindowEvent& event) {
  if (event.kind == platform::WindowEventKind::kPageEnded ||
      event.kind == platform::WindowEventKind::kDestroyed) {
    page_images().drop_window(event.label);
  }
  hide_main_on_close(host, event);
}

}  // namespace korvo::shell
