// The argument readers that the built-in groups share (builtin_groups.h).
#include <fmt/format.h>

#include "json/json_value.h"
#include "shell/builtin_groups.h"

namespace korvo::shell {

// Reads `key` as a whole number in [min, max]; on failure the error is built by call.args().error,
// which names both the key and the command.
Result<std::int64_t, std::string> required_integer(const app::CommandCall& call,
                                                   std::string_view key, std::int64_t min,
                                                   std::int64_t max) {
  const json::JsonValue value = call.args().any_value(key);
  // A null value, which is also what a missing key reads as, is reported as missing rather than
  // out of range.
  if (value.is_null()) {
    return make_unexpected(call.args().error(
        key, fmt::format("command {} missing required key {}", call.command(), key)));
  }
  std::optional<std::int64_t> number;
  if (value.is_number()) number = value.as_number().as_i64();
  // Anything that is not a number, does not fit as_i64, or falls outside the range gets the same
  // message; the string "3" fails here.
  if (!number || *number < min || *number > max) {
    return make_unexpected(
        call.args().error(key, fmt::format("expected an integer from {} to {}", min, max)));
  }
  return *number;
}

// Reads `key` as an array whose items are each numbers from 0 to 255; an empty array gives empty
// Bytes.
Result<Bytes, std::string> required_bytes(const app::CommandCall& call, std::string_view key) {
  const json::JsonValue value = call.args().any_value(key);
  if (!value.is_array()) {
    return make_unexpected(call.args().error(key, "expected an array of bytes"));
  }
  Bytes bytes;
  bytes.reserve(value.as_array().size());
  for (const json::JsonValue& item : value.as_array()) {
    std::optional<std::uint64_t> byte;
    if (item.is_number()) byte = item.as_number().as_u64();
    // 256 or a non-number item rejects the whole array, and no partial bytes are returned.
    if (!byte || *byte > 255) {
      return make_unexpected(call.args().error(key, "expected an array of bytes"));
    }
    bytes.push_back(static_cast<std::uint8_t>(*byte));
  }
  return bytes;
}

// An explicit "label" argument names the window; without one the answer is the calling page's own
// window. An error from optional_text is passed back unchanged.
Result<std::string, std::string> target_window_label(const app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(std::optional<std::string> label, call.args().optional_text("label"));
  return label ? std::move(*label) : call.page().window_label;
}

}  // namespace korvo::shell
