#include "container/chunk_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace korvo {
namespace {

TEST(ChunkWorkers, EveryTaskRunsOnceAndTheInOrderStepFollowsIt) {
  for (const unsigned workers : {1u, 2u, 4u, 16u}) {
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{200}}) {
      std::vector<std::atomic<int>> runs(count);
      std::vector<std::size_t> order;
      bool step_after_task = true;
      run_chunk_tasks(
          count, workers, [&](std::size_t i) { runs[i].fetch_add(1); },
          [&](std::size_t i) {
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

TEST(ChunkWorkers, OneWorkerInterleavesTasksAndSteps) {
  std::vector<int> trace;
  run_chunk_tasks(
      3, 1, [&](std::size_t i) { trace.push_back(static_cast<int>(i)); },
      [&](std::size_t i) { trace.push_back(-1 - static_cast<int>(i)); });
  EXPECT_EQ(trace, (std::vector<int>{0, -1, 1, -2, 2, -3}));
}

TEST(ChunkWorkers, AvailableCoresIsAtLeastOne) { EXPECT_GE(available_cores(), 1u); }

}  // namespace
}  // namespace korvo
