/*
 * Builds the compact progress payload with a JsonWriter, checks event names against a fixed set of
 * characters, and sends a progress event only once its name has passed that check.
 */
#include "net/transfer_progress.h"

#include <fmt/format.h>

#include "json/json_writer.h"

namespace korvo::net {

std::string transfer_progress_json(const TransferProgress& progress) {
  json::JsonWriter w;
  w.begin_object();
  w.key("done").u64(progress.done);
  w.key("total").u64(progress.total);
  w.end_object();
  return w.take();
}

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '/' || c == ':' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

Result<void, std::string> emit_transfer_progress(const EventEmitter& emit, std::string_view event,
                                                 std::uint64_t done, std::uint64_t total) {
  if (!is_valid_event_name(event)) {
    return make_unexpected(fmt::format("invalid event name `{}`", event));
  }
  // An empty std::function is skipped rather than called, so a transfer with no listener still
  // returns success.
  if (emit) emit(event, transfer_progress_json(TransferProgress{done, total}));
  return {};
}

}  // namespace korvo::net
