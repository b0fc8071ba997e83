// The chunk task's attempts against scripted answers: which answers are retried, after which
// pauses, and the texts of the failures.
#include "net/chunk_upload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "net/transfer_test_support.h"

namespace korvo::net {
namespace {

using korvo::testing::BoxRoute;
using korvo::testing::BoxServer;
using korvo::testing::BoxStep;
using namespace std::chrono_literals;

struct AttemptCase {
  const char* name;
  std::vector<BoxStep> steps;          // the answers before the server's own 201
  std::optional<std::string> failure;  // the upload's error text; {} when the chunk is stored
  std::size_t attempts;
};

// Every attempt on a fresh connection: libcurl re-sends a request silently once when a reused
// connection closes without an answer, which would hide an attempt.
class ChunkAttemptsTest : public TransferTest, public ::testing::WithParamInterface<AttemptCase> {
 protected:
  ChunkAttemptsTest() : TransferTest(BoxServer::Options{nullptr, /*fresh_connections=*/true}) {}
};

TEST_P(ChunkAttemptsTest, RetriesTransientAnswersWithGrowingPauses) {
  const AttemptCase& c = GetParam();
  server_.script_chunk(BoxRoute::kStoreChunk, 0, c.steps);
  const auto path = file("one.txt", "one chunk");

  auto uploaded = upload(path);
  if (c.failure) {
    ASSERT_FALSE(uploaded);
    std::string expected = *c.failure;
    if (expected.ends_with("for url (")) {
      expected += server_.base_url() + "/api/box/" + server_.box_ids().at(0) + "/chunks/0)";
    }
    EXPECT_EQ(container_error_text(uploaded.error()), expected);
  } else {
    ASSERT_TRUE(uploaded) << container_error_text(uploaded.error());
  }

  std::vector<std::chrono::steady_clock::time_point> arrivals;
  for (const auto& request : server_.requests()) {
    if (request.route == BoxRoute::kStoreChunk) arrivals.push_back(request.arrived);
  }
  ASSERT_EQ(arrivals.size(), c.attempts);
  // The pause after attempt a is (a + 1) x 400 ms.
  for (std::size_t a = 1; a < arrivals.size(); ++a) {
    EXPECT_GE(arrivals[a] - arrivals[a - 1], static_cast<long>(a) * kChunkRetryPause) << a;
  }
  EXPECT_EQ(server_.violations(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ChunkAttemptsTest,
    ::testing::Values(
        AttemptCase{"unavailable_twice_then_created",
                    {BoxStep::status(503), BoxStep::status(503)},
                    std::nullopt,
                    3},
        AttemptCase{"too_many_requests_then_created", {BoxStep::status(429)}, std::nullopt, 2},
        AttemptCase{"server_error_three_times",
                    {BoxStep::status(500), BoxStep::status(500), BoxStep::status(500)},
                    "network error: chunk #0 HTTP 500 Internal Server Error",
                    3},
        AttemptCase{"not_found_at_once",
                    {BoxStep::status(404)},
                    "network error: chunk #0 HTTP 404 Not Found",
                    1},
        AttemptCase{"conflict_counts_as_stored", {BoxStep::status(409)}, std::nullopt, 1},
        AttemptCase{"conflict_on_a_retry_counts_as_stored",
                    {BoxStep::status(502), BoxStep::status(409)},
                    std::nullopt,
                    2},
        AttemptCase{"unknown_status_on_the_last_attempt",
                    {BoxStep::status(503), BoxStep::status(599), BoxStep::status(599)},
                    "network error: chunk #0 HTTP 599 <unknown status code>",
                    3},
        AttemptCase{"no_answer_then_created", {BoxStep::no_answer()}, std::nullopt, 2},
        AttemptCase{"no_answer_three_times",
                    {BoxStep::no_answer(), BoxStep::no_answer(), BoxStep::no_answer()},
                    "network error: chunk #0: error sending request for url (",
                    3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvo::net
