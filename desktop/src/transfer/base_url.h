// The base address of the box API for one transfer command: the page's baseUrl when it gives one,
// else the verified configuration's chat origin, else the built-in chat origin.
//
// The state's lock is held only while the chat origin is copied; a poisoned lock counts as no
// verified configuration and is not reported. The base is chosen once, when the command starts.
// Any thread.
#pragma once

#include <optional>
#include <string>

#include "app/verified_bootstrap_state.h"

namespace korvo::transfer {

// The given text exactly as it is (not trimmed, not checked, an empty text included), else the
// verified chat origin, else the built-in one. Never fails.
std::string choose_base_url(const std::optional<std::string>& base_url,
                            app::VerifiedBootstrapState& state);

}  // namespace korvo::transfer
