/*
 * Checks the resolver from the page's side: each test hands it a responder that records answers,
 * then checks what arrived. It covers both answer forms, the error sent for a dropped invocation,
 * answering on another thread, and eight threads racing to answer one resolver.
 */
#include "app/resolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "app/invocation.h"

namespace korvo::app {
namespace {

// Collects the answers that reach the page.
struct Page {
  std::mutex mutex;
  std::vector<Answer> answers;

  // The lambda captures this Page, so the Page must outlive every resolver built from it; the
  // inner scopes close, and send any dropped answers, before the checks run.
  Responder responder() {
    return [this](Answer answer) {
      std::lock_guard lock(mutex);
      answers.push_back(std::move(answer));
    };
  }
};

TEST(Resolver, SuccessIsTheJsonTextAndFailureAJsonString) {
  Page page;
  {
    Resolver ok("korvo_list_vault", page.responder());
    ok.resolve(R"([{"name":"a.korvo","sizeBytes":3}])");
    EXPECT_TRUE(ok.answered());
    Resolver failed("korvo_notify", page.responder());
    // Quotes, newline and backslash come back escaped inside a JSON string, as answers[1] shows.
    failed.reject("bad \"name\"\n\\ end");
  }
  ASSERT_EQ(page.answers.size(), 2u);
  EXPECT_EQ(page.answers[0], (Answer{true, R"([{"name":"a.korvo","sizeBytes":3}])"}));
  EXPECT_EQ(page.answers[1], (Answer{false, R"("bad \"name\"\n\\ end")"}));
}

TEST(Resolver, DroppedUnansweredAnswersWithAnError) {
  Page page;
  {
    Invocation invocation("korvo_fetch_bootstrap", json::JsonValue::object(),
                          CallerPage{"main", ""}, page.responder());
    // A single answer below proves that only the destructor of moved sent the dropped error.
    Invocation moved = std::move(invocation);  // the moved-from one must not answer
  }
  ASSERT_EQ(page.answers.size(), 1u);
  EXPECT_EQ(page.answers[0],
            (Answer{false, R"("command korvo_fetch_bootstrap ended without an answer")"}));
}

TEST(Resolver, AnsweredOnAnotherThreadOnce) {
  Page page;
  std::thread::id answered_on;
  Invocation invocation("korvo_upload_file", json::JsonValue::object(), CallerPage{"main", ""},
                        [&](Answer answer) {
                          answered_on = std::this_thread::get_id();
                          page.answers.push_back(std::move(answer));
                        });
  std::thread worker(
      [invocation = std::move(invocation)]() mutable { invocation.resolver().resolve("null"); });
  const auto worker_id = worker.get_id();
  worker.join();
  ASSERT_EQ(page.answers.size(), 1u);
  EXPECT_EQ(page.answers[0], (Answer{true, "null"}));
  EXPECT_EQ(answered_on, worker_id);
}

// Several threads race to answer one invocation: one answer reaches the page. A second answer is a
// programming error that debug builds stop on.
TEST(ResolverDeathTest, OnlyTheFirstOfRacingAnswersGoesOut) {
  // The threadsafe style re-runs the test binary for the child, which matters because the block
  // starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Page page;
  EXPECT_DEBUG_DEATH(
      {
        Resolver resolver("korvo_notify", page.responder());
        std::latch start(8);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
          threads.emplace_back([&resolver, &start, i] {
            start.arrive_and_wait();
            // Even threads resolve and odd ones reject, so whichever wins, every loser of either
            // kind reaches deliver's already-answered branch.
            if (i % 2 == 0) {
              resolver.resolve("null");
            } else {
              resolver.reject("failed");
            }
          });
        }
        for (auto& thread : threads) thread.join();
      },
      "command korvo_notify answered twice");
#ifdef NDEBUG
  // Without NDEBUG the block runs normally, and one answer must get through out of the eight.
  EXPECT_EQ(page.answers.size(), 1u);
#endif
}

}  // namespace
}  // namespace korvo::app
