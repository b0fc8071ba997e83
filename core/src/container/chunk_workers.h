// Runs one task per chunk on several threads, with an in-order step on the calling thread.
//
// Chunks are independent: each task writes only its own slot. The calling thread takes each chunk
// in order once its task has finished (to hash a stream, say) and runs tasks itself whenever the
// next chunk is not done yet, so the work completes even when no helper thread could be started.
// Tasks and steps must not throw. Called from any thread; returns when everything has run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace korvo {

// The number of cores this thread may run on (its CPU affinity), at least 1.
unsigned available_cores();

// Starting a thread costs more than it saves unless it has about this much data to work through.
inline constexpr std::uint64_t kMinBytesPerWorker = std::uint64_t{1} << 20;

// How many threads (the calling thread included) are worth it for `bytes` of chunk work: one per
// whole kMinBytesPerWorker, at most `cores`, at least 1. So a file of one chunk, or of one chunk
// and a little more, is worked through on the calling thread alone.
unsigned workers_for(std::uint64_t bytes, unsigned cores);
// The same on the available cores, which are only looked up when more than one thread could do.
unsigned workers_for(std::uint64_t bytes);

// Runs task(0) .. task(count - 1) on up to `workers` threads, the calling thread included, and
// in_order(i) on the calling thread for i = 0 .. count - 1, each after task(i) has finished. With
// one worker this is task(0), in_order(0), task(1), in_order(1), ...
//
// `window` bounds how far the tasks run ahead of the in-order steps: task(i) starts only once
// in_order(i - window) has finished, so a caller can give each of `window` slots (slot i % window)
// to one chunk at a time and hold no more than that, whatever the count.
void run_chunk_tasks(std::size_t count, unsigned workers,
                     const std::function<void(std::size_t)>& task,
                     const std::function<void(std::size_t)>& in_order,
                     std::size_t window = SIZE_MAX);

// The lowest chunk whose task has failed so far. The first failure in chunk order is the one a
// run reports, so the tasks of later chunks may skip their work once an earlier one has failed.
// Any thread.
class FirstFailedChunk {
 public:
  // Whether a chunk before `i` has failed.
  bool before(std::size_t i) const { return i > first_.load(std::memory_order_relaxed); }
  // Whether chunk `i` or one before it has failed.
  bool at_or_before(std::size_t i) const { return i >= first_.load(std::memory_order_relaxed); }
  // Chunk `i` has failed.
  void fail(std::size_t i) {
    std::size_t seen = first_.load(std::memory_order_relaxed);
    while (i < seen && !first_.compare_exchange_weak(seen, i)) {
    }
  }

 private:
  std::atomic<std::size_t> first_{SIZE_MAX};
};

}  // namespace korvo
