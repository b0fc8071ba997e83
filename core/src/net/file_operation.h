// File operations of the transfer run on the task runtime's blocking pool, off the thread of the
// task that asked for them; the task waits for each. A file operation that ends abnormally (it
// threw, or no thread could be started for it) is Io with the runtime's text.
//
// Any thread; `operation` runs on a pool thread and may use what the caller lends it.
#pragma once

#include <type_traits>
#include <utility>

#include "base/os_error.h"
#include "base/result.h"
#include "base/task_runtime.h"
#include "container/container_error.h"

namespace korvo::net {

// Runs `operation` (returning a Result with ContainerError) on the blocking pool and waits for it.
template <typename F>
auto run_file_operation(TaskRuntime& runtime, F&& operation) -> std::invoke_result_t<F&> {
  auto joined = runtime.run_blocking(std::forward<F>(operation));
  if (!joined) {
    return make_unexpected(ContainerError::io_error(custom_os_error(joined.error().text)));
  }
  return std::move(joined).value();
}

}  // namespace korvo::net
