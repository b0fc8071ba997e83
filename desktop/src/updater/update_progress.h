// The progress of an update download as the pages see it: the event "korvo-updater-progress"
// with an UpdaterProgress payload, one per piece of the package and one when the last has
// arrived. Any page may listen; sending is fire and forget.
//
//   {"chunkBytes":100,"downloadedBytes":200,"totalBytes":400,"percent":50,"finished":false}
//
// A piece event's total and percentage come from the Content-Length passed with that piece (null
// when it is absent; the percentage also when it is zero). The final event has chunkBytes 0, the
// record's totals, percent 100 and finished true.
//
// UpdateDownloadState is one download's record, shared by its two callbacks; its lock is held only
// while its two fields are read or updated, never while an event is sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host_app.h"

namespace korvo::updater {

inline constexpr std::string_view kUpdaterProgressEvent = "korvo-updater-progress";

struct UpdaterProgress {
  std::uint64_t chunk_bytes = 0;
  std::uint64_t downloaded_bytes = 0;
  std::optional<std::uint64_t> total_bytes;
  std::optional<std::uint8_t> percent;
  bool finished = false;

  bool operator==(const UpdaterProgress&) const = default;
};

// The compact JSON payload, members in the order above, nulls written.
std::string updater_progress_json(const UpdaterProgress& progress);

// Sends the event to every page.
void emit_updater_progress(platform::HostApp& host, const UpdaterProgress& progress);

struct UpdateDownloadState {
  std::mutex mutex;
  std::uint64_t downloaded_bytes = 0;  // saturates at the largest value, never wraps
  std::optional<std::uint64_t> total_bytes;
};

// The whole percentage of `downloaded` in `content_length`, at most 100; none without a length or
// with a zero one.
std::optional<std::uint8_t> download_percent(std::uint64_t downloaded,
                                             std::optional<std::uint64_t> content_length);

// The piece callback: counts the piece, keeps the length, sends the piece event.
void report_update_chunk(UpdateDownloadState& state, platform::HostApp& host,
                         std::size_t chunk_length, std::optional<std::uint64_t> content_length);

// The finished callback: sends the final event.
void report_update_downloaded(UpdateDownloadState& state, platform::HostApp& host);

}  // namespace korvo::updater
