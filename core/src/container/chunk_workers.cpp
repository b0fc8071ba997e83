#include "container/chunk_workers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <exception>
#include <thread>
#include <vector>

namespace korvo {

unsigned available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned workers_for(std::uint64_t bytes, unsigned cores) {
  const std::uint64_t worth = bytes / kMinBytesPerWorker;
  return static_cast<unsigned>(std::clamp<std::uint64_t>(worth, 1, std::max(cores, 1u)));
}

unsigned workers_for(std::uint64_t bytes) {
  return bytes < 2 * kMinBytesPerWorker ? 1 : workers_for(bytes, available_cores());
}

void run_chunk_tasks(std::size_t count, unsigned workers,
                     const std::function<void(std::size_t)>& task,
                     const std::function<void(std::size_t)>& in_order) {
  std::atomic<std::size_t> next{0};
  const auto done = std::make_unique<std::atomic<bool>[]>(count);
  // Claims the next task not yet taken and runs it; false when none is left.
  auto run_next = [&] {
    const std::size_t i = next.fetch_add(1);
    if (i >= count) return false;
    task(i);
    done[i].store(true, std::memory_order_release);
    done[i].notify_all();
    return true;
  };

  // The calling thread is one of the workers, and there are never more workers than chunks.
  const std::size_t wanted = std::min<std::size_t>(std::max(workers, 1u), count);
  const std::size_t helpers = wanted == 0 ? 0 : wanted - 1;
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (std::size_t t = 0; t < helpers; ++t) {
    try {
      threads.emplace_back([&] {
        while (run_next()) {
        }
      });
    } catch (const std::exception&) {  // no thread (system_error) or no memory for one
      break;                           // fewer helpers: the calling thread does the rest
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    while (!done[i].load(std::memory_order_acquire)) {
      if (!run_next()) done[i].wait(false, std::memory_order_acquire);
    }
    in_order(i);
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace korvo
