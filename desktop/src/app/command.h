// Commands as the dispatcher knows them: a name, where the body runs, and the body.
//
// A body takes its arguments and services from a CommandCall and returns its result as a compact
// JSON text, or one plain error text. The dispatcher turns that into the page's answer.
// Bodies are plain functions with no state of their own.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace korvo::app {

class CommandCall;

// A compact JSON text, as a body answers on success.
struct JsonText {
  std::string json;
  bool operator==(const JsonText&) const = default;
};

using CommandResult = Result<JsonText, std::string>;

// The answer of a body without a result.
JsonText null_json();
// A text answered as a JSON string.
JsonText string_json(std::string_view text);

enum class CommandMode {
  kSync,   // runs on the UI thread inside the dispatch; the UI waits for it
  kAsync,  // runs as a task on the runtime; the dispatch returns at once
};

using CommandBody = CommandResult (*)(CommandCall& call);

struct CommandSpec {
  std::string_view name;
  CommandMode mode;
  CommandBody body;
};

}  // namespace korvo::app
