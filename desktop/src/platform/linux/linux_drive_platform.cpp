#include "platform/linux/linux_drive_platform.h"

#include <sys/stat.h>

#include <system_error>

#include "platform/linux/drive_links.h"
#include "platform/linux/gtk_bookmarks.h"

namespace korvo::platform {

LinuxDrivePlatform::LinuxDrivePlatform(ProcessRunner& runner, std::filesystem::path subst_program)
    : runner_(runner), subst_program_(subst_program.string()) {}

std::filesystem::path LinuxDrivePlatform::default_subst_program() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "korvo-subst";  // looked up on PATH
  return self.parent_path() / "korvo-subst";
}

Result<std::string, OsError> LinuxDrivePlatform::list_mappings() {
  KORVO_ASSIGN_OR_RETURN(ProcessOutput output, runner_.run_capture(subst_program_, {}));
  return std::move(output.standard_output);
}

// The mapping command runs as if it had no console: what it prints is read and dropped, so that a
// letter it refuses never shows up on the program's standard error. Its exit code is the outcome.
Result<ExitStatus, OsError> LinuxDrivePlatform::create_mapping(
    std::string_view drive, const std::filesystem::path& folder) {
  KORVO_ASSIGN_OR_RETURN(
      const ProcessOutput output,
      runner_.run_capture(subst_program_, {std::string(drive), folder.string()}));
  return output.status;
}

Result<ExitStatus, OsError> LinuxDrivePlatform::remove_mapping(std::string_view drive) {
  KORVO_ASSIGN_OR_RETURN(const ProcessOutput output,
                         runner_.run_capture(subst_program_, {std::string(drive), "/D"}));
  return output.status;
}

std::filesystem::path LinuxDrivePlatform::letter_root(char letter) const {
  return drive_link_path(letter);
}

bool LinuxDrivePlatform::letter_in_use(char letter) const {
  struct stat st {};
  return ::stat(letter_root(letter).c_str(), &st) == 0;
}

void LinuxDrivePlatform::set_label(char letter, std::string_view label) {
  const std::optional<std::filesystem::path> file = gtk_bookmarks_file();
  if (!file) return;
  // One bookmark of ours at a time: the line of any earlier letter is replaced.
  const std::string owned_prefix = file_uri(drive_links_dir()) + "/";
  std::string line = file_uri(letter_root(letter));
  line += ' ';
  line += label;
  (void)replace_bookmark(*file, owned_prefix, line);
}

Result<void, OsError> LinuxDrivePlatform::open_folder(const std::filesystem::path& folder) {
  return runner_.start_detached("xdg-open", {folder.string()});
}

}  // namespace korvo::platform
