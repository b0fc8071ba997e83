#include "base/os_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace korvo {

std::string OsError::text() const {
  if (code == 0) return message;
  return fmt::format("{} (os error {})", message, code);
}

OsError os_error_from(int code) {
  // strerror_r in its GNU form returns the message; the buffer may or may not be used.
  char buffer[256];
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return OsError{code, message};
}

OsError last_os_error() { return os_error_from(errno); }

OsError os_error_from(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return os_error_from(ec.value());
  }
  return OsError{ec.value(), ec.message()};
}

OsError custom_os_error(std::string message) { return OsError{0, std::move(message)}; }

}  // namespace korvo
