#include "container/chunk_workers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>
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

void run_chunk_tasks(std::size_t count, unsigned workers,
                     const std::function<void(std::size_t)>& task,
                     const std::function<void()>& side) {
  std::atomic<std::size_t> next{0};
  auto drain = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) task(i);
  };
  const std::size_t helpers = std::min<std::size_t>(workers == 0 ? 0 : workers - 1, count);
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (std::size_t t = 0; t < helpers; ++t) {
    try {
      threads.emplace_back(drain);
    } catch (const std::system_error&) {
      break;  // fewer threads: the calling thread still drains whatever is left
    }
  }
  if (side) side();
  drain();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace korvo
