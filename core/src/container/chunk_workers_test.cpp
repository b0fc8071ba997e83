/*
 * Exercises run_chunk_tasks, which runs one task per chunk on worker threads and one step per
 * chunk in index order, and workers_for, which picks a thread count from a byte size and a core
 * count.
 */
#include "container/chunk_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace korvo {
namespace {

TEST(ChunkWorkers, EveryTaskRunsOnceAndTheInOrderStepFollowsIt) {
  // Counts 0 and 1 cover the empty and single-chunk cases, while 200 chunks across up to 16
  // workers gives tasks room to finish out of order.
  for (const unsigned workers : {1u, 2u, 4u, 16u}) {
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{200}}) {
      std::vector<std::atomic<int>> runs(count);
      std::vector<std::size_t> order;
      bool step_after_task = true;
      run_chunk_tasks(
          count, workers, [&](std::size_t i) { runs[i].fetch_add(1); },
          [&](std::size_t i) {
            // The && keeps the flag false once any step has found its task not yet run, or run
            // more than once.
            step_after_task = step_after_task && runs[i].load() == 1;
            order.push_back(i);
          });
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << workers << " " << i;
      ASSERT_EQ(order.size(), count);
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(order[i], i);
      EXPECT_TRUE(step_after_task);
    }
  }
}

// A task never starts before the step `window` chunks back has finished, so `window` slots of
// buffers serve any number of chunks.
TEST(ChunkWorkers, TasksStayWithinTheWindowOfTheSteps) {
  for (const unsigned workers : {1u, 3u, 8u}) {
    for (const std::size_t window : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
      std::atomic<std::size_t> stepped{0};
      std::atomic<bool> ahead{false};
      std::vector<std::atomic<int>> runs(100);
      run_chunk_tasks(
          100, workers,
          [&](std::size_t i) {
            // stepped counts finished steps, so with window 2 and steps done through chunk 3
            // (stepped is 4), a task for chunk 6 starting now would set ahead.
            if (i >= stepped.load() + window) ahead = true;
            runs[i].fetch_add(1);
          },
          [&](std::size_t i) { stepped.store(i + 1); }, window);
      EXPECT_FALSE(ahead) << workers << " workers, window " << window;
      for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
    }
  }
}

TEST(ChunkWorkers, OneWorkerInterleavesTasksAndSteps) {
  std::vector<int> trace;
  run_chunk_tasks(
      3, 1, [&](std::size_t i) { trace.push_back(static_cast<int>(i)); },
      [&](std::size_t i) { trace.push_back(-1 - static_cast<int>(i)); });
  EXPECT_EQ(trace, (std::vector<int>{0, -1, 1, -2, 2, -3}));
}

TEST(ChunkWorkers, ASingleChunkRunsOnTheCallingThread) {
  std::thread::id ran_on;
  // Eight workers are offered, yet a single chunk is expected to run on the caller's own thread.
  run_chunk_tasks(
      1, 8, [&](std::size_t) { ran_on = std::this_thread::get_id(); }, [](std::size_t) {});
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(ChunkWorkers, ThreadsOnlyWhereThereIsAMiBOfWorkForEach) {
  constexpr std::uint64_t kMiB = 1 << 20;
  struct Case {
    std::uint64_t bytes;
    unsigned cores;
    unsigned workers;
  } cases[] = {
      {0, 8, 1},
      {1'024, 8, 1},
      {kMiB, 8, 1},
      {kMiB + 4'096, 8, 1},  // a second chunk with almost nothing in it
      {2 * kMiB - 1, 8, 1},
      {2 * kMiB, 8, 2},
      {5 * kMiB + 1, 8, 5},
      {64 * kMiB, 8, 8},
      {64 * kMiB, 1, 1},
      {64 * kMiB, 0, 1},
  };
  // The cases expect one worker per whole MiB, at least one and at most the given cores: 5 MiB + 1
  // byte gives 5, 64 MiB on 8 cores gives 8, and 0 cores still gives 1.
  for (const Case& c : cases) {
    EXPECT_EQ(workers_for(c.bytes, c.cores), c.workers) << c.bytes << " on " << c.cores;
  }
  // Without a core count, the same small size still gets a single worker.
  EXPECT_EQ(workers_for(kMiB + 4'096), 1u);
  EXPECT_LE(workers_for(64 * kMiB), available_cores());
}

TEST(ChunkWorkers, AvailableCoresIsAtLeastOne) { EXPECT_GE(available_cores(), 1u); }

}  // namespace
}  // namespace korvo
