/*
 * Creates a folder that only its owner can enter, using mkdtemp, and removes the whole tree when
 * its owner goes, unless keep() was called. The parent is either the given folder or the system's
 * temporary folder. Moving passes ownership on and marks the moved-from object kept, so the folder
 * is removed by at most one object.
 */
#include "updater/private_temp_dir.h"

#include <fmt/format.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "updater/remove_tree.h"

namespace korvo::updater {

Result<PrivateTempDir, OsError> PrivateTempDir::create(std::string_view prefix,
                                                       const std::filesystem::path& parent) {
  std::filesystem::path folder = parent;
  if (folder.empty()) {
    std::error_code ec;
    // The error_code overload reports a failure to find the temporary folder as an OsError instead
    // of throwing.
    folder = std::filesystem::temp_directory_path(ec);
    if (ec) return make_unexpected(os_error_from(ec));
  }
  // mkdtemp needs a writable buffer that ends in "XXXXXX". It replaces those characters in place,
  // so after the call `pattern` holds the new folder's real name.
  std::string pattern = (folder / (std::string(prefix) + ".XXXXXX")).string();
  // On failure mkdtemp sets errno, and last_os_error reads it.
  if (::mkdtemp(pattern.data()) == nullptr) return make_unexpected(last_os_error());
  return PrivateTempDir(std::filesystem::path(pattern));
}

PrivateTempDir::PrivateTempDir(PrivateTempDir&& other) noexcept
    : path_(std::move(other.path_)), kept_(other.kept_) {
  other.kept_ = true;  // the moved-from object removes nothing
}

PrivateTempDir::~PrivateTempDir() {
  // A kept folder, or an object with no path, removes nothing.
  if (kept_ || path_.empty()) return;
  if (auto removed = remove_tree(path_); !removed) {
    const std::string line = fmt::format("update folder {} could not be removed: {}\n",
                                         path_.string(), removed.error().text());
    // A destructor cannot return the failure, so one line naming the folder and the reason goes
    // straight to standard error.
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

}  // namespace korvo::updater
