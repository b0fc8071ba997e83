// PrivateTempDir: a new folder under the system's temporary folder that only its owner can enter
// (mode 0700, made by mkdtemp, so no other user can have placed or linked anything in it). The
// update install downloads, unpacks and starts its installer there.
//
// The folder and everything in it are removed when the object goes (remove_tree.h, so that no
// depth of what an archive left in it runs the process out of descriptors), unless keep() was
// called: an installer that has been started still needs its files once this process has ended.
// A folder that cannot be removed is left with one line on standard error that names it and the
// reason; the failure that made the install give up its folder stays the install's answer.
// One owner; movable.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/os_error.h"
#include "base/result.h"

namespace korvo::updater {

class PrivateTempDir {
 public:
  // A folder named "{prefix}.XXXXXX" in `parent`, or in the system's temporary folder (TMPDIR, else
  // /tmp) when `parent` is empty.
  static Result<PrivateTempDir, OsError> create(std::string_view prefix,
                                                const std::filesystem::path& parent = {});

  PrivateTempDir(PrivateTempDir&& other) noexcept;
  PrivateTempDir& operator=(PrivateTempDir&&) = delete;
  PrivateTempDir(const PrivateTempDir&) = delete;
  ~PrivateTempDir();

  const std::filesystem::path& path() const { return path_; }
  // Leaves the folder in place when this object goes.
  void keep() { kept_ = true; }

 private:
  explicit PrivateTempDir(std::filesystem::path path) : path_(std::move(path)) {}

  std::filesystem::path path_;
  bool kept_ = false;
};

}  // namespace korvo::updater
