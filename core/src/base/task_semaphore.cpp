/*
 * Each permit shares its semaphore's count block. acquire decrements the count under the block's
 * mutex, and a permit's release increments it and wakes one waiter, whether or not the Semaphore
 * still exists.
 */
#include "base/task_semaphore.h"

#include <utility>

namespace korvo {

SemaphorePermit& SemaphorePermit::operator=(SemaphorePermit&& other) noexcept {
  if (this != &other) {
    // Gives back any permit this one holds before taking over other's; the self check keeps a
    // permit from releasing itself.
    release();
    count_ = std::move(other.count_);
  }
  return *this;
}

SemaphorePermit::~SemaphorePermit() { release(); }

void SemaphorePermit::release() {
  if (!count_) return;
  {
    std::lock_guard lock(count_->mutex);
    ++count_->available;
  }
  count_->released.notify_one();
  count_.reset();
}

Semaphore::Semaphore(std::size_t permits)
    : count_(std::make_shared<task_detail::SemaphoreCount>()) {
  count_->available = permits;
}

SemaphorePermit Semaphore::acquire() {
  std::unique_lock lock(count_->mutex);
  count_->released.wait(lock, [this] { return count_->available > 0; });
  --count_->available;
  return SemaphorePermit(count_);
}

std::optional<SemaphorePermit> Semaphore::try_acquire() {
  std::lock_guard lock(count_->mutex);
  if (count_->available == 0) return std::nullopt;
  --count_->available;
  return SemaphorePermit(count_);
}

std::size_t Semaphore::available() const {
  std::lock_guard lock(count_->mutex);
  return count_->available;
}

}  // namespace korvo
