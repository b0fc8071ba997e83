// A task's handle and its end: JoinHandle<T> waits for the result, or for an abnormal end with a
// text (the task threw, or it could not be started).
//
// Ownership: the task and its handle share the end record; dropping the handle does not cancel the
// task, which runs on and releases what it owns when it ends. Threads: a handle may be moved to and
// joined on any thread, also from inside another task; join() consumes the handle.
#pragma once

#include <cassert>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "base/result.h"
#include "base/task_pool.h"

namespace korvo {

// How a task ended when it gave no result.
struct JoinError {
  std::string text;
};

namespace task_detail {

// The end of one task, written once by the task and read once by its handle.
template <typename T>
class TaskEnd {
 public:
  void finish(Result<T, JoinError> outcome) {
    std::lock_guard lock(mutex_);
    assert(!outcome_.has_value());
    outcome_.emplace(std::move(outcome));
    ended_.notify_all();
  }

  Result<T, JoinError> wait() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return outcome_.has_value(); });
    return std::move(*outcome_);
  }

  bool finished() const {
    std::lock_guard lock(mutex_);
    return outcome_.has_value();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  std::optional<Result<T, JoinError>> outcome_;
};

inline std::string abnormal_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("task ended abnormally: ") + e.what();
  } catch (...) {
    return "task ended abnormally";
  }
}

// Runs a callable as a pool job. What the callable owns (captured permits, shared records) is
// released before the end is published, so a joiner finds the task's resources already let go.
template <typename F, typename T>
class TaskJob final : public PoolJob {
 public:
  TaskJob(F body, std::shared_ptr<TaskEnd<T>> end) : body_(std::move(body)), end_(std::move(end)) {}

  void run() override {
    std::optional<Result<T, JoinError>> outcome;
    try {
      if constexpr (std::is_void_v<T>) {
        (*body_)();
        outcome.emplace();
      } else {
        outcome.emplace((*body_)());
      }
    } catch (...) {
      outcome.emplace(make_unexpected(JoinError{abnormal_text(std::current_exception())}));
    }
    body_.reset();
    end_->finish(std::move(*outcome));
  }

  void abandon(std::string reason) override {
    body_.reset();
    end_->finish(make_unexpected(JoinError{"task could not be started: " + reason}));
  }

 private:
  std::optional<F> body_;
  std::shared_ptr<TaskEnd<T>> end_;
};

}  // namespace task_detail

template <typename T>
class [[nodiscard]] JoinHandle {
 public:
  JoinHandle() = default;
  explicit JoinHandle(std::shared_ptr<task_detail::TaskEnd<T>> end) : end_(std::move(end)) {}

  // True while the handle refers to a task that has not been joined.
  bool valid() const { return end_ != nullptr; }

  // True once the task has ended (never blocks).
  bool is_finished() const { return end_ && end_->finished(); }

  // Blocks until the task ends; gives its result or its abnormal end. The handle is empty after.
  Result<T, JoinError> join() {
    assert(valid());
    auto end = std::move(end_);
    return end->wait();
  }

 private:
  std::shared_ptr<task_detail::TaskEnd<T>> end_;
};

// Submits `body` to `pool` as a task and gives its handle.
template <typename F>
auto spawn_on(WorkerPool& pool, F&& body) -> JoinHandle<std::invoke_result_t<std::decay_t<F>&>> {
  using Body = std::decay_t<F>;
  using T = std::invoke_result_t<Body&>;
  auto end = std::make_shared<task_detail::TaskEnd<T>>();
  pool.submit(std::make_unique<task_detail::TaskJob<Body, T>>(std::forward<F>(body), end));
  return JoinHandle<T>(std::move(end));
}

}  // namespace korvo
