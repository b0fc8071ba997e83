// Arguments: the named arguments of one invocation, read by a command body in its own order.
//
// The payload is the JSON value that the page sent; its members are the named arguments, matched
// by exact, case-sensitive name. A body takes its arguments one by one, each with the reader of its
// kind, and returns the first failure as its answer, so the first bad argument in the body's order
// is the one reported and the body does nothing else:
//   - a required text must be a member whose value is a JSON string; a missing member (or a payload
//     that is not an object) fails with the missing-key reason, a null or another kind with the
//     JSON reader's "invalid type: ..." reason;
//   - an optional text or boolean that is missing or null (or a payload that is not an object) is
//     none; a value of another kind fails with the "invalid type: ..." reason;
//   - a value of any kind (any_value) that is missing is null;
//   - members that no reader asks for are ignored.
// Every failure reads "invalid args `{key}` for command `{command}`: {reason}".
//
// Borrows the command name and the payload from the invocation. Threads: as the invocation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/json_value.h"

namespace korvo::app {

class Arguments {
 public:
  Arguments(std::string_view command, const json::JsonValue& payload)
      : command_(command), payload_(payload) {}

  Result<std::string, std::string> required_text(std::string_view key) const;
  Result<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  Result<std::optional<bool>, std::string> optional_bool(std::string_view key) const;
  // Any JSON value; missing counts as null. Never fails.
  json::JsonValue any_value(std::string_view key) const;
  // The failure text for `key`, for readers of other kinds that bodies write.
  std::string error(std::string_view key, std::string_view reason) const;

 private:

  std::string_view command_;
  const json::JsonValue& payload_;
};

}  // namespace korvo::app
