// The end of the process when the compiled-in context cannot be built: a value that does not parse
// is a broken build, so start-up stops with a report on standard error rather than running
// without its settings or grants.
#pragma once

#include <string_view>

namespace korvo::config {

// Writes "fatal: cannot build the application context: {what}" to standard error and aborts.
[[noreturn]] void fatal_build_error(std::string_view what);

}  // namespace korvo::config
