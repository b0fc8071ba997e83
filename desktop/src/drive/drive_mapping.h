// The drive letter of the drive root: finding, making, removing and opening its mapping.
//
// Nothing about the mapping is kept in the program: each operation asks the platform afresh which
// letter maps drive_root(). A new mapping takes the first of S: to Z: whose root cannot be queried
// and that the mapping command accepts; an existing mapping of the root, on any letter, is reused.
// Everything here runs on the main thread and waits for the mapping command.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/drive_platform.h"

namespace korvo::drive {

inline constexpr std::string_view kDriveLabel = "Korvo";

struct DriveMount {
  char letter;                 // an upper-case ASCII letter
  std::filesystem::path root;  // the drive root it maps
};

// "S:" for S.
std::string drive_text(char letter);

// The letter that maps `root`, or none; every failure of the listing reads as none.
std::optional<char> find_subst_letter(platform::DrivePlatform& platform,
                                      const std::filesystem::path& root);

// Gives the letter's drive the label Korvo; the outcome is ignored.
void set_drive_label(platform::DrivePlatform& platform, char letter);

// Makes the drive tree and maps it, reusing an existing mapping.
Result<DriveMount, std::string> mount_drive(platform::DrivePlatform& platform);

// Removes the first mapping of the drive root, when there is one; the folders are not touched.
Result<void, std::string> unmount_drive(platform::DrivePlatform& platform);

// Makes the drive tree and opens the mapped letter's root, or the drive root when it is not
// mapped, in the file manager.
Result<void, std::string> open_drive(platform::DrivePlatform& platform);

}  // namespace korvo::drive
