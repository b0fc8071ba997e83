// The task runtime's timer: pauses the calling task until a deadline.
//
// Tasks run on threads of their own (see WorkerPool), so a paused task holds only its own thread.
// Threads: any.
#pragma once

#include <chrono>

namespace korvo {

// Returns once the steady clock has reached `deadline`; at once when it already has.
void sleep_until(std::chrono::steady_clock::time_point deadline);

// Pauses for `duration` from now.
void sleep_for(std::chrono::steady_clock::duration duration);

}  // namespace korvo
