/*
 * Builds the DesktopInfo record and turns it into JSON. collect_desktop_info creates the drive
 * layout under drive_root and asks the platform which letter maps that root. It then fills in the
 * paths, using the letter's root or the drive root. to_json writes the fields in a fixed key
 * order.
 */
#include "drive/desktop_info.h"

#include "appdata/app_data.h"
#include "base/utf8.h"
#include "drive/drive_mapping.h"
#include "json/json_writer.h"

namespace korvo::drive {

DesktopInfo collect_desktop_info(platform::DrivePlatform& platform) {
  const std::filesystem::path root = appdata::drive_root();
  (void)appdata::ensure_drive_layout(root);
  // A failed listing reads as no letter, so the drive is then reported as not mounted.
  const std::optional<char> letter = find_subst_letter(platform, root);

  DesktopInfo info;
  info.os = platform.os_name();
  info.version = std::string(kAppVersion);
  info.native_core = true;
  info.drive_mounted = letter.has_value();
  if (letter) info.drive_letter = drive_text(*letter);
  // Only the drive path switches to the letter's root. With S: mapped, drivePath is the root of S:
  // while inboxPath is still root/Inbox.
  info.drive_path = path_to_text(letter ? platform.letter_root(*letter) : root);
  info.inbox_path = path_to_text(root / appdata::kInboxFolderName);
  info.vault_path = path_to_text(root / appdata::kVaultFolderName);
  info.drop_path = path_to_text(root / appdata::kDropFolderName);
  return info;
}

std::string to_json(const DesktopInfo& info) {
  json::JsonWriter out;
  out.begin_object();
  out.key("os").string(info.os);
  out.key("version").string(info.version);
  out.key("nativeCore").boolean(info.native_core);
  out.key("driveMounted").boolean(info.drive_mounted);
  // The key is written first and then a string or null, so driveLetter is present even when
  // unmapped.
  out.key("driveLetter");
  if (info.drive_letter) {
    out.string(*info.drive_letter);
  } else {
    out.null();
  }
  out.key("drivePath").string(info.drive_path);
  out.key("inboxPath").string(info.inbox_path);
  out.key("vaultPath").string(info.vault_path);
  out.key("dropPath").string(info.drop_path);
  out.end_object();
  return out.take();
}

}  // namespace korvo::drive
