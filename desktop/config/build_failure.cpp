/*
 * Prints the failed part of the application context to standard error, flushes it so the text is
 * not lost, then aborts.
 */
#include "config/build_failure.h"

#include <cstdio>
#include <cstdlib>

namespace korvo::config {

void fatal_build_error(std::string_view what) {
  std::fprintf(stderr, "fatal: cannot build the application context: %.*s\n",
               static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace korvo::config
