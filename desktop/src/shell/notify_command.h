// korvo_notify: shows a desktop notification.
//
// Synchronous. Arguments: title (text, required), then body (text, required); empty texts are
// passed on as they are. The notifier's own error text is the failure; success answers null once
// the notification service has taken the notification, without waiting for the user.
#pragma once

#include "app/command.h"
#include "app/command_call.h"

namespace korvo::shell {

app::CommandResult korvo_notify(app::CommandCall& call);

}  // namespace korvo::shell
