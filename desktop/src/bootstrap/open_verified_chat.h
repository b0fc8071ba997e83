// open_verified_chat: the body of korvo_open_verified_chat. Sends window `main` to the chat origin
// of the verified configuration, then shows and focuses it.
//
// Needs the shared state filled by a fetch; it never fetches by itself. The state's lock is held
// only while the origin is copied, never while the window is asked to do anything.
//
// Threads: the UI thread (it drives a window).
#pragma once

#include <string>

#include "app/verified_bootstrap_state.h"
#include "base/result.h"
#include "platform/host_app.h"

namespace korvo::bootstrap {

// The address opened (the chat origin with exactly one "/" at its end), or one of "state lock
// error", "bootstrap not verified yet", "invalid url: {}", "main window not found", or the host's
// navigation error text.
Result<std::string, std::string> open_verified_chat(platform::HostApp& host,
                                                    app::VerifiedBootstrapState& state);

}  // namespace korvo::bootstrap
