/*
 * Reads named members from the borrowed payload. Each reader checks presence and kind, and every
 * failure text goes through error(), so it carries both the key and the command name.
 */
#include "app/arguments.h"

#include <fmt/format.h>

#include "json/json_messages.h"

namespace korvo::app {

std::string Arguments::error(std::string_view key, std::string_view reason) const {
  // For example, key "title" and command "korvo_notify" give "invalid args `title` for command
  // `korvo_notify`: " followed by the reason.
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

Result<std::string, std::string> Arguments::required_text(std::string_view key) const {
  const json::JsonValue* value = payload_.find(key);  // null when the payload is no object
  if (value == nullptr) {
    // The reason names the command and key again, so the full message names each one twice, and
    // the tests expect exactly that text.
    return make_unexpected(
        error(key, fmt::format("command {} missing required key {}", command_, key)));
  }
  if (!value->is_string()) {
    return make_unexpected(error(key, json::invalid_type_text(*value, json::kExpectString)));
  }
  return value->as_string();
}

Result<std::optional<std::string>, std::string> Arguments::optional_text(
    std::string_view key) const {
  const json::JsonValue* value = payload_.find(key);
  // Missing and null both read as none here, whereas required_text reports null as a wrong type.
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) {
    return make_unexpected(error(key, json::invalid_type_text(*value, json::kExpectString)));
  }
  return std::optional<std::string>(value->as_string());
}

Result<std::optional<bool>, std::string> Arguments::optional_bool(std::string_view key) const {
  const json::JsonValue* value = payload_.find(key);
  if (value == nullptr || value->is_null()) return std::optional<bool>();
  if (!value->is_bool()) {
    return make_unexpected(error(key, json::invalid_type_text(*value, json::kExpectBool)));
  }
  return std::optional<bool>(value->as_bool());
}

// The value is returned as a copy, so it stays valid after the payload goes away.
json::JsonValue Arguments::any_value(std::string_view key) const {
  const json::JsonValue* value = payload_.find(key);
  return value != nullptr ? *value : json::JsonValue::null();
}

}  // namespace korvo::app
