// Allocation failures as errors, never crashes.
//
// The container code allocates by sizes that come from files (plaintexts of hundreds of MiB, per
// chunk bookkeeping), so an allocation may fail. The public operations run their work through
// catching_out_of_memory: std::bad_alloc ends the operation with Io "Cannot allocate memory" once
// the stack has unwound, when what the failed attempt held is free again and the error can be made.
// Work run on helper threads catches std::bad_alloc itself and only notes it; the calling thread
// makes the error. Any thread.
#pragma once

#include <cerrno>
#include <new>
#include <type_traits>

#include "base/os_error.h"
#include "base/result.h"
#include "container/container_error.h"

namespace korvo {

// Io carrying the system's ENOMEM text.
inline ContainerError out_of_memory_error() {
  return ContainerError::io_error(os_error_from(ENOMEM));
}

// fn(), or out_of_memory_error() when it throws std::bad_alloc. `fn` returns a Result whose error
// type is ContainerError.
template <typename Fn>
std::invoke_result_t<Fn> catching_out_of_memory(Fn&& fn) {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    return make_unexpected(out_of_memory_error());
  }
}

}  // namespace korvo
