// LinuxDrivePlatform: drive letters as symbolic links in a per-user runtime folder (drive_links.h),
// managed by a program with the command line and listing of `subst` (desktop/tools/korvo_subst),
// labelled by a file-manager bookmark and opened with xdg-open.
//
// Borrows the ProcessRunner, which must outlive it. Keeps no state of its own; main thread.
#pragma once

#include <filesystem>

#include "platform/drive_platform.h"
#include "platform/process_runner.h"

namespace korvo::platform {

class LinuxDrivePlatform final : public DrivePlatform {
 public:
  LinuxDrivePlatform(ProcessRunner& runner, std::filesystem::path subst_program);

  // The stand-in `subst` program installed beside the running executable ("korvo-subst").
  static std::filesystem::path default_subst_program();

  std::string os_name() const override { return "linux"; }
  Result<std::string, OsError> list_mappings() override;
  Result<ExitStatus, OsError> create_mapping(std::string_view drive,
                                             const std::filesystem::path& folder) override;
  Result<ExitStatus, OsError> remove_mapping(std::string_view drive) override;
  std::filesystem::path letter_root(char letter) const override;
  bool letter_in_use(char letter) const override;
  void set_label(char letter, std::string_view label) override;
  Result<void, OsError> open_folder(const std::filesystem::path& folder) override;

 private:
  ProcessRunner& runner_;
  std::string subst_program_;
};

}  // namespace korvo::platform
