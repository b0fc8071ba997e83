// DrivePlatform: drive-letter mappings of a folder, the drive's label and opening a folder.
//
// The mapping commands follow `subst`: a listing prints one line per mapping that begins with the
// mapped drive ("S:\: => /path/to/folder"), and creating or removing a mapping reports success by
// exit code 0. How a letter is chosen, whether an existing mapping is reused and every text shown
// to the user are decided above this interface (drive/drive_mapping.h). Backends keep no state of
// their own between calls (the mappings live in the system); calls run on the main thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/os_error.h"
#include "base/result.h"
#include "platform/process_runner.h"

namespace korvo::platform {

// The letter named by a drive text as the mapping command takes it: "S:" or "s:" names S; anything
// else names no letter.
std::optional<char> parse_drive_text(std::string_view drive);

class DrivePlatform {
 public:
  virtual ~DrivePlatform() = default;

  // The name of the platform, as the desktop information reports it ("linux").
  virtual std::string os_name() const = 0;

  // Standard output of the mapping command run without arguments. Fails only when the command
  // cannot be started or waited for; its exit code is not looked at.
  virtual Result<std::string, OsError> list_mappings() = 0;

  // Maps `drive` (a letter and a colon, "S:") to `folder`.
  virtual Result<ExitStatus, OsError> create_mapping(std::string_view drive,
                                                     const std::filesystem::path& folder) = 0;

  // Removes the mapping of `drive` ("S:").
  virtual Result<ExitStatus, OsError> remove_mapping(std::string_view drive) = 0;

  // The root folder of a drive letter (an upper-case ASCII letter), as the file manager reaches it.
  virtual std::filesystem::path letter_root(char letter) const = 0;

  // True when the letter's root folder can be queried, following links: the letter is taken.
  virtual bool letter_in_use(char letter) const = 0;

  // Shows the letter's drive under `label` in the file manager. Best effort: failures are not
  // reported.
  virtual void set_label(char letter, std::string_view label) = 0;

  // Opens `folder` in the file manager without waiting for it.
  virtual Result<void, OsError> open_folder(const std::filesystem::path& folder) = 0;
};

}  // namespace korvo::platform
