#include "updater/private_temp_dir.h"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace korvo::updater {

Result<PrivateTempDir, OsError> PrivateTempDir::create(std::string_view prefix,
                                                       const std::filesystem::path& parent) {
  std::filesystem::path folder = parent;
  if (folder.empty()) {
    std::error_code ec;
    folder = std::filesystem::temp_directory_path(ec);
    if (ec) return make_unexpected(os_error_from(ec));
  }
  std::string pattern = (folder / (std::string(prefix) + ".XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return make_unexpected(last_os_error());
  return PrivateTempDir(std::filesystem::path(pattern));
}

PrivateTempDir::PrivateTempDir(PrivateTempDir&& other) noexcept
    : path_(std::move(other.path_)), kept_(other.kept_) {
  other.kept_ = true;  // the moved-from object removes nothing
}

PrivateTempDir::~PrivateTempDir() {
  if (kept_ || path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace korvo::updater
