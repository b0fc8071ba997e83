// PosixProcessRunner: the ProcessRunner of POSIX systems, on posix_spawn.
//
// No shell is involved; the program is looked up on PATH when its name holds no slash. Children
// close every descriptor above standard error. Stateless: any thread may use one instance.
#pragma once

#include "platform/process_runner.h"

namespace korvo::platform {

class PosixProcessRunner final : public ProcessRunner {
 public:
  Result<ProcessOutput, OsError> run_capture(const std::string& program,
                                             const std::vector<std::string>& args) override;
  Result<ExitStatus, OsError> run_wait(const std::string& program,
                                       const std::vector<std::string>& args) override;
  Result<void, OsError> start_detached(const std::string& program,
                                       const std::vector<std::string>& args) override;
};

}  // namespace korvo::platform
