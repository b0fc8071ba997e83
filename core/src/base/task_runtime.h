// TaskRuntime: where the program's asynchronous work runs.
//
// spawn() starts a task on the worker threads; spawn_blocking() starts a file operation on the
// blocking pool. Neither ever waits for a free thread (see WorkerPool), so a task may join
// another task, hold a permit while it works, or wait for the blocking pool without deadlock.
// Dropping a JoinHandle detaches the task; nothing cancels a task.
//
// Ownership: the program uses one runtime for its whole life (shared(), never destroyed, so that
// detached tasks never race static destructors); tests make their own, whose destructor waits for
// every task. Threads: every member may be called from any thread.
#pragma once

#include <chrono>
#include <utility>

#include "base/task.h"
#include "base/task_pool.h"

namespace korvo {

class TaskRuntime {
 public:
  TaskRuntime() = default;
  ~TaskRuntime() = default;  // the pools wait for their tasks
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // The program's runtime: made on first use and never destroyed.
  static TaskRuntime& shared();

  // Runs `body` (a callable taking no argument) as a task. A body that throws ends abnormally.
  template <typename F>
  auto spawn(F&& body) {
    return spawn_on(workers_, std::forward<F>(body));
  }

  // Runs a blocking file operation off the task's own thread; join the handle for its result.
  template <typename F>
  auto spawn_blocking(F&& body) {
    return spawn_on(blocking_, std::forward<F>(body));
  }

  // Runs a blocking file operation on the blocking pool and waits for it.
  template <typename F>
  auto run_blocking(F&& body) {
    return spawn_blocking(std::forward<F>(body)).join();
  }

 private:
  // Destroyed in reverse: the tasks end first, and any of them may still hand work to the
  // blocking pool until it does, so that pool goes last.
  WorkerPool blocking_;
  WorkerPool workers_;
};

}  // namespace korvo
