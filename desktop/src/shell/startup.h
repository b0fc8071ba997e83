// Start-up: the program's assembly, in this order.
//   1. The vault watcher's stop flag (false), and the second handle for the setup step.
//   2. The one VerifiedBootstrapState, empty, shared by every command.
//   3. The facilities: dialogs, notifications, the updater (facilities.h).
//   4. The hooks: setup_app (setup_app.h) with the second handle, the window-event listener
//      (window_events.h) and the page bridge over the program's commands (page_bridge.h).
//   5. The application context, built on a thread of its own with an 8 MiB stack while the main
//      thread waits (context_thread.h).
//   6. The host runs its event loop on the main thread: it initialises the facilities in order,
//      creates window `main` with the start page when the loop is ready, then runs the setup step.
// A failure of step 6 before the loop runs is fatal ("error while running Korvo Desktop: {}"),
// as is a failed setup step. Should the loop ever end, the stop flag is set and the process exits
// with the loop's code; no step follows.
//
// Threads: the main thread, once.
#pragma once

#include <string>

#include "base/result.h"
#include "base/task_function.h"
#include "config/app_context.h"

namespace korvo::shell {

using ContextBuilder = UniqueFunction<Result<config::AppContext, std::string>()>;

// Never returns. `build_context` runs on the context thread.
[[noreturn]] void run_korvo_desktop(int argc, char** argv, ContextBuilder build_context);

}  // namespace korvo::shell
