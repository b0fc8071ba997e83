// The rule for event names: one or more ASCII letters, digits, "-", "/", ":" or "_".
//
// An event whose name breaks the rule is not sent. Pure; any thread.
#pragma once

#include <string_view>

namespace korvo::platform {

bool is_valid_event_name(std::string_view name);

}  // namespace korvo::platform
