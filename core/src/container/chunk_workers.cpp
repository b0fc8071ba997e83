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
                     const std::function<void(std::size_t)>& in_order, std::size_t window) {
  window = std::max<std::size_t>(window, 1);
  std::atomic<std::size_t> next{0};
  // How many in-order steps have finished: task(i) may start once i < stepped + window.
  std::atomic<std::size_t> stepped{0};
  const auto done = std::make_unique<std::atomic<bool>[]>(count);
  // Claims the next task not yet taken if the window lets it start, and runs it. False when none
  // is left or the window is full; `full`, when given, tells which.
  auto run_next = [&](bool* full) {
    std::size_t i = next.load(std::memory_order_relaxed);
    for (;;) {
      if (i >= count) return false;
      if (i - std::min(i, stepped.load(std::memory_order_acquire)) >= window) {
        if (full != nullptr) *full = true;
        return false;
      }
      if (next.compare_exchange_weak(i, i + 1, std::memory_order_relaxed)) break;
    }
    task(i);
    done[i].store(true, std::memory_order_release);
    done[i].notify_all();
    return true;
  };
  auto helper = [&] {
    for (;;) {
      bool full = false;
      if (run_next(&full)) continue;
      if (!full) return;
      // Wait for the in-order steps to move the window on.
      const std::size_t seen = stepped.load(std::memory_order_acquire);
      if (next.load(std::memory_order_relaxed) - seen >= window) {
        stepped.wait(seen, std::memory_order_acquire);
      }
    }
  };

  // The calling thread is one of the workers, and there are never more workers than chunks.
  const std::size_t wanted =
      std::min({std::size_t{std::max(workers, 1u)}, count, std::min(window, count) + 1});
  const std::size_t helpers = wanted == 0 ? 0 : wanted - 1;
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (std::size_t t = 0; t < helpers; ++t) {
    try {
      threads.emplace_back(helper);
    } catch (const std::exception&) {  // no thread (system_error) or no memory for one
      break;                           // fewer helpers: the calling thread does the rest
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    while (!done[i].load(std::memory_order_acquire)) {
      if (!run_next(nullptr)) done[i].wait(false, std::memory_order_acquire);
    }
    in_order(i);
    stepped.store(i + 1, std::memory_order_release);
    stepped.notify_all();
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace korvo
