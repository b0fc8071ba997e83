// korvo_focus_window: brings window `main` forward.
//
// Synchronous; no arguments. Steps: find `main` ("main window not found" when there is none);
// show it, whose failure is the answer and stops here; restore it from the minimized state and
// give it the input focus, both failures ignored; answer null.
#pragma once

#include "app/command.h"
#include "app/command_call.h"

namespace korvo::shell {

app::CommandResult korvo_focus_window(app::CommandCall& call);

}  // namespace korvo::shell
