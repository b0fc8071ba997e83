/*
 * Checks the payload text, the percentage rules, and how the two callbacks share one record. A
 * fake host keeps every emitted event in order.
 */
#include "updater/update_progress.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_host.h"

namespace korvo::updater {
namespace {

constexpr std::uint64_t kMax = UINT64_MAX;

TEST(UpdaterProgress, PayloadWritesEveryMemberInOrderWithNulls) {
  EXPECT_EQ(
      updater_progress_json({100, 200, 400, 50, false}),
      R"({"chunkBytes":100,"downloadedBytes":200,"totalBytes":400,"percent":50,"finished":false})");
  EXPECT_EQ(
      updater_progress_json({7, 7, std::nullopt, std::nullopt, false}),
      R"({"chunkBytes":7,"downloadedBytes":7,"totalBytes":null,"percent":null,"finished":false})");
  // The largest 64-bit value must come out as its exact decimal digits.
  EXPECT_EQ(updater_progress_json({0, kMax, kMax, 100, true}),
            R"({"chunkBytes":0,"downloadedBytes":18446744073709551615,)"
            R"("totalBytes":18446744073709551615,"percent":100,"finished":true})");
}

// In the last case, kMax / 50 * 100 exceeds kMax, so the product saturates and the result is 1
// rather than 2.
TEST(UpdaterProgress, PercentIsWholeCappedAndNullWithoutALength) {
  const struct {
    std::uint64_t downloaded;
    std::optional<std::uint64_t> length;
    std::optional<std::uint8_t> percent;
  } kCases[] = {
      {1, 3, 33},
      {2, 3, 66},
      {400, 400, 100},
      {0, 400, 0},
      {500, 400, 100},
      {5, 0, std::nullopt},
      {5, std::nullopt, std::nullopt},
      // The product saturates before the division.
      {kMax, kMax, 1},
      {kMax / 50, kMax, 1},
  };
  // The failure message names the input, so a failing row can be identified.
  for (const auto& c : kCases) {
    EXPECT_EQ(download_percent(c.downloaded, c.length), c.percent)
        << c.downloaded << " of " << (c.length ? std::to_string(*c.length) : "none");
  }
}

TEST(UpdaterProgress, CallbacksShareTheRecordAndSaturate) {
  platform::FakeHost host;
  UpdateDownloadState state;
  // 10 of 100 gives 10 percent and records a total of 100.
  report_update_chunk(state, host, 10, 100);
  // A piece's total is its own Content-Length; the record keeps the last one given.
  report_update_chunk(state, host, 10, std::nullopt);
  // Reports the recorded total of 100, although the piece just before it carried no length.
  report_update_downloaded(state, host);
  // Setting the field directly puts the count near the top, so the next 10-byte piece saturates:
  // kMax - 5 plus 10 gives kMax.
  state.downloaded_bytes = kMax - 5;
  report_update_chunk(state, host, 10, std::nullopt);
  // The total of 100 recorded by the first piece is still kept after saturation.
  report_update_downloaded(state, host);

  std::vector<std::string> payloads;
  for (const auto& event : host.events()) {
    EXPECT_EQ(event.name, "korvo-updater-progress");
    payloads.push_back(event.payload_json);
  }
  // Expected payloads are built through updater_progress_json, so they read as the structs that
  // produce them.
  EXPECT_EQ(payloads, (std::vector<std::string>{
                          updater_progress_json({10, 10, 100, 10, false}),
                          updater_progress_json({10, 20, std::nullopt, std::nullopt, false}),
                          updater_progress_json({0, 20, 100, 100, true}),
                          updater_progress_json({10, kMax, std::nullopt, std::nullopt, false}),
                          updater_progress_json({0, kMax, 100, 100, true}),
                      }));
}

}  // namespace
}  // namespace korvo::updater
