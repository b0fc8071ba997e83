/*
 * A fake drive platform that keeps mappings in a letter-to-folder map and records each mapping
 * command it is given. Listings are printed from the map in the subst format, unless a canned
 * listing or a start error is set. Create and remove answer with exit codes, and a letter counts
 * as in use when it is mapped or marked occupied.
 */
#include "platform/fake/fake_drive_platform.h"

#include <fmt/format.h>

namespace korvo::platform {

Result<std::string, OsError> FakeDrivePlatform::list_mappings() {
  ++listing_count_;
  if (start_error_) return make_unexpected(*start_error_);
  if (listing_) return *listing_;
  std::string text;
  for (const auto& [letter, folder] : mappings_) {
    text += fmt::format("{}:\\: => {}\n", letter, folder.string());
  }
  return text;
}

Result<ExitStatus, OsError> FakeDrivePlatform::create_mapping(std::string_view drive,
                                                              const std::filesystem::path& folder) {
  // The command is recorded before the start error is checked, so a command that could not start
  // still appears in commands_.
  commands_.push_back(fmt::format("{} {}", drive, folder.string()));
  if (start_error_) return make_unexpected(*start_error_);
  const std::optional<char> letter = parse_drive_text(drive);
  // Exit code 1 for a bad drive text or an already mapped letter. A letter's configured refusal is
  // returned only after these checks pass.
  if (!letter || mappings_.count(*letter) != 0) return ExitStatus::exited(1);
  if (auto refusal = refusals_.find(*letter); refusal != refusals_.end()) return refusal->second;
  mappings_[*letter] = folder;
  return ExitStatus::exited(0);
}

Result<ExitStatus, OsError> FakeDrivePlatform::remove_mapping(std::string_view drive) {
  commands_.push_back(fmt::format("{} /D", drive));
  if (start_error_) return make_unexpected(*start_error_);
  // A set remove status is returned without touching the map, so the mapping stays.
  if (remove_status_) return *remove_status_;
  const std::optional<char> letter = parse_drive_text(drive);
  if (!letter || mappings_.erase(*letter) == 0) return ExitStatus::exited(1);
  return ExitStatus::exited(0);
}

std::filesystem::path FakeDrivePlatform::letter_root(char letter) const {
  return std::filesystem::path("/fake-drives") / std::string(1, letter);
}

bool FakeDrivePlatform::letter_in_use(char letter) const {
  return occupied_.count(letter) != 0 || mappings_.count(letter) != 0;
}

void FakeDrivePlatform::set_label(char letter, std::string_view label) {
  labels_.emplace_back(letter, std::string(label));
}

Result<void, OsError> FakeDrivePlatform::open_folder(const std::filesystem::path& folder) {
  if (open_error_) return make_unexpected(*open_error_);
  opened_.push_back(folder);
  return {};
}

}  // namespace korvo::platform
