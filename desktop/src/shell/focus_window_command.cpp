/*
 * Brings window main forward; only a failed show is reported, the unminimize and focus results are
 * discarded, and the answer is JSON null.
 */
#include "shell/focus_window_command.h"

#include <memory>

namespace korvo::shell {

app::CommandResult korvo_focus_window(app::CommandCall& call) {
  const std::shared_ptr<platform::Window> window = call.host().find_window("main");
  if (!window) return make_unexpected(std::string("main window not found"));
  KORVO_RETURN_IF_ERROR(window->show());
  (void)window->unminimize();
  (void)window->set_focus();
  return app::null_json();
}

}  // namespace korvo::shell
