// WorkerPool: the threads beneath the task runtime.
//
// A job never waits for a free thread: it runs on an idle thread when there is one and on a new
// thread otherwise, so a job may block on another job (join it, wait for a permit) without any
// risk of the pool running dry. Idle threads stay for a keep-alive period and then end.
//
// Ownership: the pool owns queued jobs until a thread takes them. Threads: submit() may be called
// from any thread, also from inside a job. The destructor waits for every job to end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace korvo {

// One unit of work for the pool.
class PoolJob {
 public:
  virtual ~PoolJob() = default;
  // Runs the job on a pool thread.
  virtual void run() = 0;
  // Called instead of run() when no thread could be started for the job.
  virtual void abandon(std::string reason) = 0;
};

class WorkerPool {
 public:
  explicit WorkerPool(std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `job` on an idle thread or on a new one. When no thread can be started, the job is
  // abandoned with the system's reason before submit() returns.
  void submit(std::unique_ptr<PoolJob> job);

  // Threads alive now, busy or idle (for tests and diagnostics).
  std::size_t thread_count() const;

 private:
  void worker_loop(std::unique_ptr<PoolJob> first);

  const std::chrono::milliseconds keep_alive_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable all_done_;
  std::deque<std::unique_ptr<PoolJob>> queue_;
  std::size_t live_ = 0;  // threads started and not yet ended
  std::size_t idle_ = 0;  // threads waiting for work
  bool stopping_ = false;
};

}  // namespace korvo
