// FakeProcessRunner: a scripted ProcessRunner for unit tests.
//
// Each call is recorded and answered by the next queued reply, or else by the handler, or else as a
// program that cannot be found (ENOENT). A reply is what a run would give: the child's output and
// exit status, or the error of a child that could not be started. Detached starts use only the
// error part of a reply. All members are safe to call from several threads.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process_runner.h"

namespace korvo::platform {

struct ProcessCall {
  enum class Mode { kCapture, kWait, kDetached };
  Mode mode;
  std::string program;
  std::vector<std::string> args;

  bool operator==(const ProcessCall&) const = default;
};

class FakeProcessRunner final : public ProcessRunner {
 public:
  using Reply = Result<ProcessOutput, OsError>;
  using Handler = std::function<Reply(const ProcessCall&)>;

  // A child that exits with `code` after printing `standard_output`.
  static Reply exits(std::uint32_t code, std::string standard_output = {});
  // A child that cannot be started, failing with the errno value `code`.
  static Reply cannot_start(int code);

  Result<ProcessOutput, OsError> run_capture(const std::string& program,
                                             const std::vector<std::string>& args) override;
  Result<ExitStatus, OsError> run_wait(const std::string& program,
                                       const std::vector<std::string>& args) override;
  Result<void, OsError> start_detached(const std::string& program,
                                       const std::vector<std::string>& args) override;

  void push(Reply reply);
  void set_handler(Handler handler);
  std::vector<ProcessCall> calls() const;

 private:
  Reply answer(ProcessCall call);

  mutable std::mutex mutex_;
  std::deque<Reply> replies_;
  Handler handler_;
  std::vector<ProcessCall> calls_;
};

}  // namespace korvo::platform
