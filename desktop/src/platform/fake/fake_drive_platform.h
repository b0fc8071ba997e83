// FakeDrivePlatform: an in-memory stand-in for drive-letter mappings, for unit tests.
//
// It behaves like the mapping command on a machine whose state the test sets: mapped letters are
// listed as "S:\: => folder" lines, creating a mapping on a mapped letter or removing an unmapped
// one exits with code 1. On top of that a test can replace the listing text, make a letter refuse a
// mapping, make every command fail to start, or make a removal exit with a given status. Labels
// and opened folders are recorded. Used from one thread at a time.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/drive_platform.h"

namespace korvo::platform {

class FakeDrivePlatform final : public DrivePlatform {
 public:
  std::string os_name() const override { return "fake-os"; }
  Result<std::string, OsError> list_mappings() override;
  Result<ExitStatus, OsError> create_mapping(std::string_view drive,
                                             const std::filesystem::path& folder) override;
  Result<ExitStatus, OsError> remove_mapping(std::string_view drive) override;
  std::filesystem::path letter_root(char letter) const override;
  bool letter_in_use(char letter) const override;
  void set_label(char letter, std::string_view label) override;
  Result<void, OsError> open_folder(const std::filesystem::path& folder) override;

  // Machine state.
  void map(char letter, std::filesystem::path folder) { mappings_[letter] = std::move(folder); }
  void occupy(char letter) { occupied_.insert(letter); }  // a disk or share on that letter
  const std::map<char, std::filesystem::path>& mappings() const { return mappings_; }

  // Scripted faults.
  void set_listing(std::string text) { listing_ = std::move(text); }
  void refuse_mapping(char letter, ExitStatus status) { refusals_[letter] = status; }
  void set_remove_status(ExitStatus status) { remove_status_ = status; }
  void fail_to_start(OsError error) { start_error_ = std::move(error); }
  void fail_to_open(OsError error) { open_error_ = std::move(error); }

  // What was done.
  const std::vector<std::string>& commands() const { return commands_; }  // "S: /root", "S: /D"
  int listing_count() const { return listing_count_; }
  const std::vector<std::pair<char, std::string>>& labels() const { return labels_; }
  const std::vector<std::filesystem::path>& opened() const { return opened_; }

 private:
  std::map<char, std::filesystem::path> mappings_;
  std::set<char> occupied_;
  std::optional<std::string> listing_;
  std::map<char, ExitStatus> refusals_;
  std::optional<ExitStatus> remove_status_;
  std::optional<OsError> start_error_;
  std::optional<OsError> open_error_;
  std::vector<std::string> commands_;
  int listing_count_ = 0;
  std::vector<std::pair<char, std::string>> labels_;
  std::vector<std::filesystem::path> opened_;
};

}  // namespace korvo::platform
