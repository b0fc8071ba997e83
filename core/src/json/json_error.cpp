/*
 * Formats a JsonError, appending the position only when a line is known.
 */
#include "json/json_error.h"

#include <fmt/format.h>

namespace korvo::json {

std::string JsonError::text() const {
  if (line == 0) {
    return message;
  }
  return fmt::format("{} at line {} column {}", message, line, column);
}

}  // namespace korvo::json
