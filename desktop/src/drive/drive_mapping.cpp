/*
 * Finds, creates, removes and opens the drive-letter mapping of the drive root through
 * DrivePlatform. Every operation lists the current mappings again through find_subst_letter. Mount
 * and open first make the folder tree. Mount reuses a letter it finds, or else tries S: through Z:
 * in turn, and labels whichever letter it ends with.
 */
#include "drive/drive_mapping.h"

#include <fmt/format.h>

#include "appdata/app_data.h"
#include "drive/subst_listing.h"

namespace korvo::drive {

std::string drive_text(char letter) { return std::string{letter, ':'}; }

std::optional<char> find_subst_letter(platform::DrivePlatform& platform,
                                      const std::filesystem::path& root) {
  auto listing = platform.list_mappings();
  // A failed listing becomes no letter, so callers treat the drive as unmapped.
  if (!listing) return std::nullopt;
  return letter_in_listing(*listing, root);
}

void set_drive_label(platform::DrivePlatform& platform, char letter) {
  platform.set_label(letter, kDriveLabel);
}

Result<DriveMount, std::string> mount_drive(platform::DrivePlatform& platform) {
  const std::filesystem::path root = appdata::drive_root();
  KORVO_RETURN_IF_ERROR(appdata::ensure_drive_layout(root));
  if (const std::optional<char> mapped = find_subst_letter(platform, root)) {
    // An existing mapping is labelled again, so any mount that succeeds leaves kDriveLabel on its
    // letter.
    set_drive_label(platform, *mapped);
    return DriveMount{*mapped, root};
  }
  for (char letter = 'S'; letter <= 'Z'; ++letter) {
    // Letters already in use are skipped without running the mapping command.
    if (platform.letter_in_use(letter)) continue;
    auto status = platform.create_mapping(drive_text(letter), root);
    // A command that cannot be run ends the search at once. A command that runs but does not
    // succeed moves on to the next letter.
    if (!status)
      return make_unexpected(fmt::format("failed to run subst: {}", status.error().text()));
    if (status->success()) {
      set_drive_label(platform, letter);
      return DriveMount{letter, root};
    }
  }
  // Reached when all eight letters from S to Z were in use or refused.
  return make_unexpected(std::string("No free drive letter available (S:..Z:)"));
}

Result<void, std::string> unmount_drive(platform::DrivePlatform& platform) {
  const std::filesystem::path root = appdata::drive_root();
  const std::optional<char> letter = find_subst_letter(platform, root);
  // Finding nothing mapped counts as success, so a second unmount does nothing and succeeds.
  if (!letter) return {};
  const std::string drive = drive_text(*letter);
  auto status = platform.remove_mapping(drive);
  if (!status) {
    return make_unexpected(fmt::format("failed to unmount {}: {}", drive, status.error().text()));
  }
  if (!status->success()) {
    // The command ran but did not succeed; the message carries its exit status text.
    return make_unexpected(fmt::format("subst {} /D exited with {}", drive, status->text()));
  }
  return {};
}

Result<void, std::string> open_drive(platform::DrivePlatform& platform) {
  const std::filesystem::path root = appdata::drive_root();
  KORVO_RETURN_IF_ERROR(appdata::ensure_drive_layout(root));
  const std::optional<char> letter = find_subst_letter(platform, root);
  // Opens the letter's root when the drive is mapped, and otherwise the drive root itself.
  auto opened = platform.open_folder(letter ? platform.letter_root(*letter) : root);
  if (!opened) return make_unexpected(opened.error().text());
  return {};
}

}  // namespace korvo::drive
