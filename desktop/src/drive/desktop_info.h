// DesktopInfo: what the Control Center page learns about the program and its drive.
//
// Built afresh for each answer by collect_desktop_info, which never fails. Plain value; the
// collection runs on the main thread (it asks the mapping command).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/app_version.h"
#include "platform/drive_platform.h"

namespace korvo::drive {

struct DesktopInfo {
  std::string os;                           // the platform's name
  std::string version;                      // kAppVersion
  bool native_core = true;                  // always true
  bool drive_mounted = false;               // a mapping of the drive root was found
  std::optional<std::string> drive_letter;  // "S:" when mapped
  std::string drive_path;                   // the letter's root when mapped, else the drive root
  std::string inbox_path;                   // always under the drive root, never under the letter
  std::string vault_path;
  std::string drop_path;

  bool operator==(const DesktopInfo&) const = default;
};

// Makes the drive tree when it can (a failure is ignored: the paths are reported all the same) and
// reports the mapping. Paths become text with invalid sequences replaced by U+FFFD.
DesktopInfo collect_desktop_info(platform::DrivePlatform& platform);

// Compact JSON with the keys os, version, nativeCore, driveMounted, driveLetter (null when not
// mapped), drivePath, inboxPath, vaultPath, dropPath, in this order.
std::string to_json(const DesktopInfo& info);

}  // namespace korvo::drive
