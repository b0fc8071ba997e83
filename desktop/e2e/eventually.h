// eventually: the bounded wait of end-to-end tests, for a state that the program reaches in its
// own time (a window shown, a page's handler run, a request served).
//
// Test support. Threads: the caller's.
#pragma once

#include <chrono>
#include <thread>

namespace korvo::e2e {

// Whether `done` holds within `timeout`, checked at once and then every `interval`.
template <typename Check>
bool eventually(Check done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds interval = std::chrono::milliseconds(100)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
  return true;
}

}  // namespace korvo::e2e
