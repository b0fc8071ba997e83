// Semaphore: a counting semaphore whose permits are owned by tasks.
//
// acquire() waits for a permit and returns it as a SemaphorePermit, an owning value that gives the
// permit back when it is destroyed; moving it into a task's body makes the task hold it until the
// task ends. A permit keeps the semaphore's count alive, so the Semaphore may go before its
// permits.
//
// Threads: all members may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

namespace korvo {

namespace task_detail {
struct SemaphoreCount {
  std::mutex mutex;
  std::condition_variable released;
  std::size_t available = 0;
};
}  // namespace task_detail

class [[nodiscard]] SemaphorePermit {
 public:
  SemaphorePermit() = default;
  SemaphorePermit(SemaphorePermit&& other) noexcept = default;
  SemaphorePermit& operator=(SemaphorePermit&& other) noexcept;
  ~SemaphorePermit();

  bool held() const { return count_ != nullptr; }
  // Gives the permit back now.
  void release();

 private:
  friend class Semaphore;
  explicit SemaphorePermit(std::shared_ptr<task_detail::SemaphoreCount> count)
      : count_(std::move(count)) {}

  std::shared_ptr<task_detail::SemaphoreCount> count_;
};

class Semaphore {
 public:
  explicit Semaphore(std::size_t permits);

  // Waits until a permit is free and takes it.
  SemaphorePermit acquire();
  // Takes a permit when one is free now.
  std::optional<SemaphorePermit> try_acquire();
  // Permits free now.
  std::size_t available() const;

 private:
  std::shared_ptr<task_detail::SemaphoreCount> count_;
};

}  // namespace korvo
