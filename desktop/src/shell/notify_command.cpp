/*
 * Reads the required title and body, gets the call's notifier and shows the notification; the
 * first failing step is the answer, otherwise null.
 */
#include "shell/notify_command.h"

namespace korvo::shell {

app::CommandResult korvo_notify(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(const std::string title, call.args().required_text("title"));
  KORVO_ASSIGN_OR_RETURN(const std::string body, call.args().required_text("body"));
  KORVO_ASSIGN_OR_RETURN(platform::Notifier * notifier, call.notifier());
  KORVO_RETURN_IF_ERROR(notifier->show(title, body));
  return app::null_json();
}

}  // namespace korvo::shell
