/*
 * Turns download progress into the updater event. The two report functions update the shared
 * UpdateDownloadState under its lock and copy the counts out. Outside the lock they build an
 * UpdaterProgress and pass it to emit_updater_progress, which serializes it with
 * updater_progress_json. Byte counts saturate at the largest 64-bit value instead of wrapping.
 */
#include "updater/update_progress.h"

#include <limits>

#include "json/json_writer.h"

namespace korvo::updater {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Tests for overflow without overflowing: with a = kMax - 5 and b = 10, 10 > 5, so the result is
// kMax.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > kMax - a ? kMax : a + b;
}
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  // A zero a cannot overflow, and it would divide by zero, so the test is skipped for it.
  return a != 0 && b > kMax / a ? kMax : a * b;
}

}  // namespace

std::string updater_progress_json(const UpdaterProgress& progress) {
  json::JsonWriter w;
  w.begin_object();
  w.key("chunkBytes").u64(progress.chunk_bytes);
  w.key("downloadedBytes").u64(progress.downloaded_bytes);
  w.key("totalBytes");
  progress.total_bytes ? w.u64(*progress.total_bytes) : w.null();
  w.key("percent");
  progress.percent ? w.u64(*progress.percent) : w.null();
  w.key("finished").boolean(progress.finished);
  w.end_object();
  return w.take();
}

void emit_updater_progress(platform::HostApp& host, const UpdaterProgress& progress) {
  host.emit(kUpdaterProgressEvent, updater_progress_json(progress));
}

std::optional<std::uint8_t> download_percent(std::uint64_t downloaded,
                                             std::optional<std::uint64_t> content_length) {
  if (!content_length || *content_length == 0) return std::nullopt;
  // The product saturates before the division, so a huge count gives a small percent: kMax * 100
  // saturates to kMax, and kMax / kMax is 1. Division truncates, so 1 of 3 gives 100 / 3 = 33.
  const std::uint64_t percent = saturating_mul(downloaded, 100) / *content_length;
  // Goes above 100 when more bytes arrive than the length says: 500 of 400 gives 125, which is
  // sent as 100.
  return static_cast<std::uint8_t>(percent > 100 ? 100 : percent);
}

void report_update_chunk(UpdateDownloadState& state, platform::HostApp& host,
                         std::size_t chunk_length, std::optional<std::uint64_t> content_length) {
  std::uint64_t downloaded = 0;
  {
    std::lock_guard lock(state.mutex);
    state.downloaded_bytes = saturating_add(state.downloaded_bytes, chunk_length);
    // Only a present length replaces the recorded total. A piece without one leaves the earlier
    // total for the final event, although this piece's own event carries null.
    if (content_length) state.total_bytes = content_length;
    downloaded = state.downloaded_bytes;
  }
  // Built from copies taken under the lock, so the event is sent with the lock released.
  emit_updater_progress(host, UpdaterProgress{chunk_length, downloaded, content_length,
                                              download_percent(downloaded, content_length), false});
}

// The final event always has percent 100 and finished true, even when no total was recorded or the
// count falls short of it.
void report_update_downloaded(UpdateDownloadState& state, platform::HostApp& host) {
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  {
    std::lock_guard lock(state.mutex);
    downloaded = state.downloaded_bytes;
    total = state.total_bytes;
  }
  emit_updater_progress(host, UpdaterProgress{0, downloaded, total, 100, true});
}

}  // namespace korvo::updater
