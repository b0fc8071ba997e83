#include "base/task_pool.h"

#include <system_error>
#include <thread>
#include <utility>

namespace korvo {

WorkerPool::WorkerPool(std::chrono::milliseconds keep_alive) : keep_alive_(keep_alive) {}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  work_ready_.notify_all();
  all_done_.wait(lock, [this] { return live_ == 0; });
}

void WorkerPool::submit(std::unique_ptr<PoolJob> job) {
  {
    std::lock_guard lock(mutex_);
    // An idle thread that no queued job has claimed yet takes this one.
    if (idle_ > queue_.size()) {
      queue_.push_back(std::move(job));
      work_ready_.notify_one();
      return;
    }
    ++live_;
  }
  // The new thread owns the job only once it runs; until then it stays ours, so that a failed
  // start can still abandon it.
  PoolJob* raw = job.release();
  try {
    std::thread([this, raw] { worker_loop(std::unique_ptr<PoolJob>(raw)); }).detach();
  } catch (const std::system_error& e) {
    job.reset(raw);
    {
      std::lock_guard lock(mutex_);
      if (--live_ == 0) all_done_.notify_all();
    }
    job->abandon(e.what());
  }
}

std::size_t WorkerPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return live_;
}

void WorkerPool::worker_loop(std::unique_ptr<PoolJob> first) {
  first->run();
  first.reset();
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    work_ready_.wait_for(lock, keep_alive_, [this] { return !queue_.empty() || stopping_; });
    --idle_;
    if (queue_.empty()) break;  // kept alive long enough, or the pool is closing
    std::unique_ptr<PoolJob> job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job->run();
    job.reset();
    lock.lock();
  }
  // Notified under the lock: the destructor cannot return before this thread lets go of it.
  if (--live_ == 0) all_done_.notify_all();
}

}  // namespace korvo
