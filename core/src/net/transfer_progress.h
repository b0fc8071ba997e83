// Progress events of the transfer: after each chunk, the number of chunks done and the total, sent
// to every page as {"done":1,"total":3}.
//
// The transfer knows no window: it is handed an EventEmitter, which the desktop application binds
// to its host's app-wide emit. Sending is fire and forget; a failure never stops a transfer.
// Pure functions apart from the emitter; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace korvo::net {

inline constexpr std::string_view kUploadProgressEvent = "korvo-upload-progress";
inline constexpr std::string_view kDownloadProgressEvent = "korvo-download-progress";

struct TransferProgress {
  std::uint64_t done = 0;   // chunks finished so far, 1 after the first
  std::uint64_t total = 0;  // the file's chunk count
};

// Sends one event, its name and compact JSON payload, to every page.
using EventEmitter = std::function<void(std::string_view event, std::string payload_json)>;

// The compact payload, members in this order: {"done":1,"total":3}.
std::string transfer_progress_json(const TransferProgress& progress);

// True for names made only of letters, digits, "-", "/", ":" and "_" (and not empty).
bool is_valid_event_name(std::string_view name);

// Checks the event name, then sends the payload; a name that fails the check sends nothing.
Result<void, std::string> emit_transfer_progress(const EventEmitter& emit, std::string_view event,
                                                 std::uint64_t done, std::uint64_t total);

}  // namespace korvo::net
