/*
 * Exercises TaskRuntime, Semaphore and the task timer together: results and failures that come
 * back through join(), dropped handles, destructors that wait for detached and late blocking work,
 * pools that never make a task wait for a thread, bodies and permits released when a task ends,
 * and sleep deadlines. Latches fix the order between the test thread and its tasks, so each check
 * happens at a known point. The late-blocking-work test is the exception and relies on sleeps
 * instead.
 */
#include "base/task_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/task_semaphore.h"
#include "base/task_timer.h"

namespace korvo {
namespace {

TEST(TaskRuntime, JoinGivesTheResultOnAnyThread) {
  TaskRuntime runtime;
  auto number = runtime.spawn([] { return 41 + 1; });
  auto text = runtime.spawn([] { return std::string("done"); });
  bool ran = false;
  auto nothing = runtime.spawn([&ran] { ran = true; });

  // join() works from a thread other than the one that spawned the task; afterwards the handle is
  // no longer valid.
  auto joined_elsewhere = std::thread([&number] {
    auto result = number.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 42);
  });
  joined_elsewhere.join();
  EXPECT_FALSE(number.valid());
  EXPECT_EQ(*text.join(), "done");
  // A body that returns void still yields a result, and has_value() marks a normal end.
  EXPECT_TRUE(nothing.join().has_value());
  EXPECT_TRUE(ran);
}

TEST(TaskRuntime, TaskRunsOnAnotherThread) {
  TaskRuntime runtime;
  const auto caller = std::this_thread::get_id();
  EXPECT_NE(*runtime.spawn([] { return std::this_thread::get_id(); }).join(), caller);
  EXPECT_NE(*runtime.run_blocking([] { return std::this_thread::get_id(); }), caller);
}

TEST(TaskRuntime, ThrowingTaskEndsAbnormallyWithItsText) {
  TaskRuntime runtime;
  // The -> int return type gives the handle a value type even though the body only throws.
  auto failed = runtime.spawn([]() -> int { throw std::runtime_error("disk on fire"); });
  auto result = failed.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "task ended abnormally: disk on fire");

  // An int carries no message, so the text ends without a suffix.
  auto odd = runtime.spawn([] { throw 7; });
  auto odd_result = odd.join();
  ASSERT_FALSE(odd_result);
  EXPECT_EQ(odd_result.error().text, "task ended abnormally");
}

TEST(TaskRuntime, DroppedHandleDoesNotCancel) {
  TaskRuntime runtime;
  std::latch go(1);
  std::latch finished(1);
  std::atomic<bool> ran{false};
  {
    // The task blocks on go until after its handle is destroyed; if dropping the handle cancelled
    // the task, finished would never count down.
    auto handle = runtime.spawn([&] {
      go.wait();
      ran = true;
      finished.count_down();
    });
    EXPECT_FALSE(handle.is_finished());
  }  // handle dropped while the task waits
  go.count_down();
  finished.wait();
  EXPECT_TRUE(ran);
}

TEST(TaskRuntime, DestructorWaitsForDetachedTasks) {
  std::atomic<int> count{0};
  {
    TaskRuntime runtime;
    // 16 iterations with two spawns each give the 32 increments checked below.
    for (int i = 0; i < 16; ++i) {
      (void)runtime.spawn([&count] { ++count; });
      (void)runtime.spawn_blocking([&count] { ++count; });
    }
  }
  EXPECT_EQ(count.load(), 32);
}

// A task that is still at work while the runtime goes may start blocking work; the runtime's
// end waits for that work too, and its pool is still there to run it.
TEST(TaskRuntime, DestructorWaitsForBlockingWorkOfLateTasks) {
  std::atomic<bool> blocking_done{false};
  {
    TaskRuntime runtime;
    (void)runtime.spawn([&runtime, &blocking_done] {
      // The sleep keeps this task running after the runtime's destructor begins, so spawn_blocking
      // reaches blocking_, which is declared first and destroyed last.
      sleep_for(std::chrono::milliseconds(100));  // still busy when the destructor starts
      (void)runtime.spawn_blocking([&blocking_done] {
        sleep_for(std::chrono::milliseconds(100));
        blocking_done = true;
      });
    });
  }
  EXPECT_TRUE(blocking_done.load());
}

// Every task waits until all of them run at once: a pool of fixed size would hang here.
TEST(TaskRuntime, TasksNeverWaitForAFreeThread) {
  TaskRuntime runtime;
  constexpr int kTasks = 64;
  std::latch all_running(kTasks);
  std::vector<JoinHandle<void>> handles;
  for (int i = 0; i < kTasks; ++i) {
    // arrive_and_wait returns only once all 64 tasks have arrived, so all 64 must hold threads at
    // the same time.
    handles.push_back(runtime.spawn([&all_running] { all_running.arrive_and_wait(); }));
  }
  for (auto& handle : handles) EXPECT_TRUE(handle.join().has_value());
}

// Each level holds its own thread while it waits on a child task and a blocking job. The blocking
// job adds 1 and depth 0 adds 0, so depth 24 sums to 24.
int nested_depth(TaskRuntime& runtime, int depth) {
  if (depth == 0) return 0;
  auto child = runtime.spawn([&runtime, depth] { return nested_depth(runtime, depth - 1); });
  auto blocking = runtime.spawn_blocking([] { return 1; });
  return *child.join() + *blocking.join();
}

TEST(TaskRuntime, TaskMayJoinTasksItStarted) {
  TaskRuntime runtime;
  auto root = runtime.spawn([&runtime] { return nested_depth(runtime, 24); });
  EXPECT_EQ(*root.join(), 24);
}

TEST(TaskRuntime, OwnedValuesAreReleasedBeforeJoinReturns) {
  TaskRuntime runtime;
  auto record = std::make_shared<int>(5);
  std::weak_ptr<int> watch = record;
  // The body owns the last shared_ptr copy; watch expiring right after join shows the body was
  // destroyed before join returned.
  auto handle = runtime.spawn([owned = std::move(record)] { return *owned; });
  EXPECT_EQ(*handle.join(), 5);
  EXPECT_TRUE(watch.expired());
}

TEST(TaskRuntime, AbandonedTaskEndsAbnormallyAndReleasesItsBody) {
  auto end = std::make_shared<task_detail::TaskEnd<int>>();
  auto record = std::make_shared<int>(1);
  std::weak_ptr<int> watch = record;
  auto body = [owned = std::move(record)] { return *owned; };
  // Calling abandon directly runs the path that submit takes when no thread can be started,
  // without having to exhaust threads.
  task_detail::TaskJob<decltype(body), int> job(std::move(body), end);
  JoinHandle<int> handle(end);
  job.abandon("Resource temporarily unavailable");
  EXPECT_TRUE(watch.expired());
  auto result = handle.join();
  ASSERT_FALSE(result);
  // The reason passed to abandon follows a fixed prefix.
  EXPECT_EQ(result.error().text, "task could not be started: Resource temporarily unavailable");
}

TEST(Semaphore, PermitHeldByTaskIsReleasedWhenTheTaskEnds) {
  TaskRuntime runtime;
  Semaphore semaphore(2);
  std::latch release(1);
  // The permit is taken on the test thread when the lambda is built and then lives in the task
  // body, which drops available from 2 to 1.
  auto holder = runtime.spawn([permit = semaphore.acquire(), &release] { release.wait(); });
  EXPECT_EQ(semaphore.available(), 1u);
  EXPECT_FALSE(holder.is_finished());
  release.count_down();
  EXPECT_TRUE(holder.join().has_value());
  EXPECT_EQ(semaphore.available(), 2u);
}

TEST(Semaphore, LimitsHowManyTasksRunAtOnce) {
  TaskRuntime runtime;
  constexpr int kLimit = 4;
  Semaphore semaphore(kLimit);
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::vector<JoinHandle<int>> handles;
  for (int i = 0; i < 40; ++i) {
    // The permit is acquired on the test thread, so the loop blocks while 4 earlier tasks still
    // hold permits; at most kLimit bodies run together.
    SemaphorePermit permit = semaphore.acquire();
    handles.push_back(runtime.spawn([permit = std::move(permit), &running, &most, i] {
      const int now = ++running;
      int seen = most.load();
      // Raises most to now unless another task already stored a larger value;
      // compare_exchange_weak reloads seen when it fails.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::yield();
      --running;
      return i;
    }));
  }
  for (int i = 0; i < 40; ++i) EXPECT_EQ(*handles[i].join(), i);
  EXPECT_LE(most.load(), kLimit);
  EXPECT_GE(most.load(), 1);
  EXPECT_EQ(semaphore.available(), static_cast<std::size_t>(kLimit));
}

TEST(Semaphore, TryAcquireAndEarlyRelease) {
  Semaphore semaphore(1);
  auto first = semaphore.try_acquire();
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(semaphore.try_acquire().has_value());
  first->release();
  EXPECT_FALSE(first->held());
  EXPECT_EQ(semaphore.available(), 1u);
  // This try_acquire succeeds because the early release restored the count to 1.
  SemaphorePermit moved = *semaphore.try_acquire();
  SemaphorePermit target;
  // Move assignment releases target's empty permit and takes over moved's, so the count stays at
  // 0.
  target = std::move(moved);
  EXPECT_TRUE(target.held());
  EXPECT_FALSE(moved.held());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(semaphore.available(), 0u);
}

TEST(Semaphore, PermitsOutliveTheSemaphore) {
  std::optional<SemaphorePermit> permit;
  {
    Semaphore semaphore(1);
    permit = semaphore.acquire();
  }
  // The permit's shared_ptr keeps the count alive after the Semaphore is destroyed, so this
  // release still has a count to give back to.
  permit.reset();  // gives back to a count that only the permit still kept alive
}

TEST(Semaphore, AcquireWaitsForARelease) {
  TaskRuntime runtime;
  Semaphore semaphore(1);
  SemaphorePermit held = semaphore.acquire();
  std::latch waiting(1);
  auto waiter = runtime.spawn([&] {
    // The latch signals just before acquire, so the release below may come before or during the
    // task's wait; both orders must yield a held permit.
    waiting.count_down();
    SemaphorePermit mine = semaphore.acquire();
    return mine.held();
  });
  waiting.wait();
  held.release();
  EXPECT_TRUE(*waiter.join());
}

TEST(TaskTimer, SleepsUntilTheDeadline) {
  const auto before = std::chrono::steady_clock::now();
  // A deadline in the past skips the sleep loop entirely.
  sleep_until(before - std::chrono::seconds(1));  // already passed: returns at once
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  sleep_until(deadline);
  EXPECT_GE(std::chrono::steady_clock::now(), deadline);
  const auto start = std::chrono::steady_clock::now();
  sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
}

}  // namespace
}  // namespace korvo
