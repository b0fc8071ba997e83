#include "base/fatal_error.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace korvo {
namespace {

void write_all_to_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void fatal_error(std::string_view report) {
  // Straight to the descriptor: no stream buffer, no lock that another thread could hold.
  write_all_to_stderr(report);
  write_all_to_stderr("\n");
  std::abort();
}

}  // namespace korvo
