// The start-up thread on which the application context is built.
//
// The context is built on a thread of its own with an 8 MiB stack while the main thread waits for
// it; the work goes in and its result comes out by move. When the thread cannot be made the
// process ends with the fatal report "unable to create thread with 8MiB stack: {system error}";
// when the work fails it ends, from that thread, with the work's own report.
//
// Threads: the main thread, once, before the event loop.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "base/result.h"
#include "base/task_function.h"

namespace korvo::shell {

inline constexpr std::size_t kContextStackBytes = std::size_t{8} << 20;  // 8,388,608

// Runs `work` on a new thread with `stack_bytes` of stack and waits for it. Ends the process when
// the thread cannot be made or `work` fails.
void run_on_context_thread(UniqueFunction<Result<void, std::string>()> work,
                           std::size_t stack_bytes = kContextStackBytes);

// Builds a value on the context thread and hands it back.
template <typename T>
T build_on_context_thread(UniqueFunction<Result<T, std::string>()> build,
                          std::size_t stack_bytes = kContextStackBytes) {
  std::optional<T> built;
  run_on_context_thread(
      [&]() -> Result<void, std::string> {
        auto made = build();
        if (!made) return make_unexpected(std::move(made).error());
        built.emplace(std::move(made).value());
        return {};
      },
      stack_bytes);
  return std::move(*built);
}

}  // namespace korvo::shell
