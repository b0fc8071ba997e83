// JsonError: one failure of the JSON reader, with the place in the text where reading stopped.
//
// Plain value; any thread. The message is always one of the catalogue's texts (json_messages.h).
#pragma once

#include <cstddef>
#include <string>

namespace korvo::json {

struct JsonError {
  std::string message;     // the catalogue's text, without the position
  std::size_t line = 0;    // counts from 1; 0 only for checks on a JsonValue, which has no text
  std::size_t column = 0;  // bytes since the last line feed; 0 when nothing of the line was read

  // "{message} at line {line} column {column}", or the bare message when the error has no line.
  std::string text() const;

  bool operator==(const JsonError&) const = default;
};

}  // namespace korvo::json
