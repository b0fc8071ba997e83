// Operating-system error texts, made in one place: "{message} (os error {code})".
#pragma once

#include <string>
#include <system_error>

namespace korvo {

// An error reported by the operating system (an errno value) with its display text.
struct OsError {
  int code = 0;
  std::string message;  // the system's own message for `code`, or a fixed text

  std::string text() const;  // "{message} (os error {code})", or just the message when code is 0
};

// The error for the current errno / a given errno value.
OsError last_os_error();
OsError os_error_from(int code);
OsError os_error_from(const std::error_code& ec);
// An error that no system call reported (the code is 0 and only the text is shown).
OsError custom_os_error(std::string message);

}  // namespace korvo
