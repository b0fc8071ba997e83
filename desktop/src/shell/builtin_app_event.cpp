// The `app` and `event` groups of the built-in commands (builtin_groups.h).
#include <fmt/format.h>

#include <atomic>

#include "base/app_version.h"
#include "json/json_writer.h"
#include "platform/event_name.h"
#include "shell/builtin_groups.h"

namespace korvo::shell {
namespace {

app::CommandResult app_name(app::CommandCall&) { return app::string_json(kProductName); }
app::CommandResult app_version(app::CommandCall&) { return app::string_json(kAppVersion); }
app::CommandResult app_identifier(app::CommandCall&) { return app::string_json(kAppIdentifier); }
// The host is built with the program, so its version is the program's.
app::CommandResult app_host_version(app::CommandCall&) { return app::string_json(kAppVersion); }
// The program runs from where it was built or unpacked, not from a system package: no bundle.
app::CommandResult app_bundle_type(app::CommandCall&) { return app::null_json(); }
app::CommandResult app_supports_multiple_windows(app::CommandCall&) {
  return app::JsonText{"true"};
}

Result<std::string, std::string> event_name(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(std::string event, call.args().required_text("event"));
  if (!platform::is_valid_event_name(event)) {
    return make_unexpected(fmt::format(
        "invalid event name `{}`: use letters, digits, \"-\", \"/\", \":\" and \"_\"", event));
  }
  return event;
}

// `event` (text) with `payload` (any JSON, null when missing) to every page that may hear it and
// to the host's own listeners. Runs as a task, like any work that reports progress, and answers
// null once the event is on its way.
app::CommandResult event_emit(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(const std::string event, event_name(call));
  call.host().emit(event, json::JsonWriter().value(call.args().any_value("payload")).take());
  return app::null_json();
}

// The same to the pages of one window: `target` is its label, or an object with a `label`.
app::CommandResult event_emit_to(app::CommandCall& call) {
  const json::JsonValue target = call.args().any_value("target");
  const json::JsonValue* label = target.is_object() ? target.find("label") : &target;
  if (label == nullptr || !label->is_string()) {
    return make_unexpected(call.args().error("target", "expected a window label"));
  }
  KORVO_ASSIGN_OR_RETURN(const std::string event, event_name(call));
  call.host().emit_to(label->as_string(), event,
                      json::JsonWriter().value(call.args().any_value("payload")).take());
  return app::null_json();
}

// Every event reaches every page that this command's grant allows (the host asks, as it delivers
// each event), where window.korvoHost.listen hands it to the page's handlers; listening through the
// command only checks the name and gives the page an id to stop with.
app::CommandResult event_listen(app::CommandCall& call) {
  static std::atomic<std::uint64_t> next_id{1};
  KORVO_RETURN_IF_ERROR(event_name(call));
  return app::JsonText{std::to_string(next_id++)};
}

app::CommandResult event_unlisten(app::CommandCall& call) {
  KORVO_RETURN_IF_ERROR(event_name(call));
  KORVO_RETURN_IF_ERROR(required_integer(call, "eventId", 0, INT64_MAX));
  return app::null_json();
}

}  // namespace

std::span<const BuiltinBody> app_builtins() {
  using app::CommandMode;
  static constexpr BuiltinBody kBodies[] = {
      {"bundle_type", CommandMode::kSync, &app_bundle_type},
      {"host_version", CommandMode::kSync, &app_host_version},
      {"identifier", CommandMode::kSync, &app_identifier},
      {"name", CommandMode::kSync, &app_name},
      {"supports_multiple_windows", CommandMode::kSync, &app_supports_multiple_windows},
      {"version", CommandMode::kSync, &app_version},
  };
  return kBodies;
}

std::span<const BuiltinBody> event_builtins() {
  using app::CommandMode;
  static constexpr BuiltinBody kBodies[] = {
      {"emit", CommandMode::kAsync, &event_emit},
      {"emit_to", CommandMode::kAsync, &event_emit_to},
      {"listen", CommandMode::kSync, &event_listen},
      {"unlisten", CommandMode::kSync, &event_unlisten},
  };
  return kBodies;
}

}  // namespace korvo::shell
