/*
 * Answers each run with a scripted reply. answer() records the call, then takes the oldest queued
 * reply, else calls the handler, else reports ENOENT. run_wait and start_detached keep only the
 * parts of the reply they return.
 */
#include "platform/fake/fake_process_runner.h"

#include <cerrno>

namespace korvo::platform {

FakeProcessRunner::Reply FakeProcessRunner::exits(std::uint32_t code, std::string standard_output) {
  // The third field of ProcessOutput is left empty.
  return ProcessOutput{ExitStatus::exited(code), std::move(standard_output), {}};
}

FakeProcessRunner::Reply FakeProcessRunner::cannot_start(int code) {
  return make_unexpected(os_error_from(code));
}

FakeProcessRunner::Reply FakeProcessRunner::answer(ProcessCall call) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // Recorded even when the reply comes from the queue, so calls() lists every call in order.
    calls_.push_back(call);
    if (!replies_.empty()) {
      Reply reply = std::move(replies_.front());
      replies_.pop_front();
      return reply;
    }
    // Queued replies take priority; the handler is copied so that it can run after the lock is
    // released.
    handler = handler_;
  }
  // The handler runs unlocked, so that it may itself look at calls().
  if (handler) return handler(call);
  return cannot_start(ENOENT);
}

Result<ProcessOutput, OsError> FakeProcessRunner::run_capture(
    const std::string& program, const std::vector<std::string>& args) {
  return answer({ProcessCall::Mode::kCapture, program, args});
}

Result<ExitStatus, OsError> FakeProcessRunner::run_wait(const std::string& program,
                                                        const std::vector<std::string>& args) {
  Reply reply = answer({ProcessCall::Mode::kWait, program, args});
  // A cannot_start reply becomes the error, and a child's output is dropped in favour of its
  // status.
  if (!reply) return make_unexpected(std::move(reply).error());
  return reply->status;
}

Result<void, OsError> FakeProcessRunner::start_detached(const std::string& program,
                                                        const std::vector<std::string>& args) {
  Reply reply = answer({ProcessCall::Mode::kDetached, program, args});
  if (!reply) return make_unexpected(std::move(reply).error());
  return {};
}

void FakeProcessRunner::push(Reply reply) {
  std::lock_guard lock(mutex_);
  replies_.push_back(std::move(reply));
}

void FakeProcessRunner::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<ProcessCall> FakeProcessRunner::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace korvo::platform
