// The program's application context: the compiled-in context over the embedded pages, with the
// default window icon decoded from the embedded icons. Start-up builds it on its context thread;
// korvo-invoke builds the same, so that its commands see the program's settings.
//
// Threads: any; build it once per process.
#pragma once

#include <string>

#include "base/result.h"
#include "config/app_context.h"

namespace korvo::shell {

Result<config::AppContext, std::string> build_program_context();

}  // namespace korvo::shell
