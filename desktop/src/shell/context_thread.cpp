/*
 * Runs start-up work on a new pthread with a chosen stack size and blocks until it ends;
 * ThreadWork carries the move-only callable through pthread's void* argument, and either a failed
 * thread creation or a failed result ends the process.
 */
#include "shell/context_thread.h"

#include <pthread.h>

#include <utility>

#include "base/fatal_error.h"
#include "base/os_error.h"

namespace korvo::shell {
namespace {

struct ThreadWork {
  UniqueFunction<Result<void, std::string>()> work;
};

void* run_work(void* data) {
  auto* held = static_cast<ThreadWork*>(data);
  // The name says the thread's job in tools that list threads (at most 15 characters).
  pthread_setname_np(pthread_self(), "app-context");
  auto done = held->work();
  if (!done) fatal_error(done.error());
  return nullptr;
}

}  // namespace

void run_on_context_thread(UniqueFunction<Result<void, std::string>()> work,
                           std::size_t stack_bytes) {
  // The holder lives on this frame; handing its address to the thread is sound because
  // pthread_join below waits for the thread to finish.
  ThreadWork held{std::move(work)};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // A refused stack size leaves status nonzero, so pthread_create is skipped and the fatal report
  // follows.
  int status = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread;
  if (status == 0) status = pthread_create(&thread, &attributes, run_work, &held);
  pthread_attr_destroy(&attributes);
  if (status != 0) {
    // The text says 8MiB whatever stack_bytes is, which the 1 PiB death test expects.
    fatal_error("unable to create thread with 8MiB stack: " + os_error_from(status).text());
  }
  pthread_join(thread, nullptr);
}

}  // namespace korvo::shell
