#include "base/task_timer.h"

#include <thread>

namespace korvo {

void sleep_until(std::chrono::steady_clock::time_point deadline) {
  // sleep_until may wake early on some clocks; loop until the deadline has really passed.
  while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_until(deadline);
}

void sleep_for(std::chrono::steady_clock::duration duration) {
  sleep_until(std::chrono::steady_clock::now() + duration);
}

}  // namespace korvo
