// Fatal errors: a broken invariant, a failed start-up step or an exhausted resource.
//
// fatal_error writes the report and a line break to standard error and aborts the process at once:
// nothing is unwound or cleaned up, and no other thread survives.
//
// Any thread.
#pragma once

#include <string_view>

namespace korvo {

[[noreturn]] void fatal_error(std::string_view report);

}  // namespace korvo
