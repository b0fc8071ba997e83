// Runs one task per chunk on several threads, for the writer's sealing and compression.
//
// Chunks are independent, so their order of completion does not matter: each task writes only its
// own slot and the caller reads the slots in chunk order afterwards. Tasks must not throw.
// Called from any thread; the call returns when every task has run.
#pragma once

#include <cstddef>
#include <functional>

namespace korvo {

// The number of cores this thread may run on (its CPU affinity), at least 1.
unsigned available_cores();

// Runs task(0) .. task(count - 1) on up to `workers` threads, the calling thread included, and
// `side` once on the calling thread before it joins the chunk tasks. With one worker everything
// runs on the calling thread, in order.
void run_chunk_tasks(std::size_t count, unsigned workers,
                     const std::function<void(std::size_t)>& task,
                     const std::function<void()>& side);

}  // namespace korvo
