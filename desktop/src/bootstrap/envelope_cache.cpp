/*
 * Stores and reloads the cached bootstrap envelope. store_cached_envelope creates the parent
 * folders and takes a fresh temporary name from temp_path_for. It hands that name to replace_file,
 * which writes, flushes and renames it over the target, and it unlinks the temporary name when any
 * step fails. load_cached_bootstrap reads at most kMaxBootstrapEnvelopeBytes and passes the bytes
 * to verify_bootstrap. A failed read or a failed verification both come back as nothing.
 */
#include "bootstrap/envelope_cache.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <system_error>

#include "appdata/app_data.h"
#include "base/os_error.h"
#include "base/posix_file.h"
#include "bootstrap/verify_bootstrap.h"

namespace korvo::bootstrap {
namespace {

// ".{name}.tmp.{pid}.{n}": unique among the fetches of this process and of other processes.
std::filesystem::path temp_path_for(const std::filesystem::path& path) {
  // One counter serves every thread of the process. Relaxed ordering is enough because only the
  // uniqueness of each fetched value matters, not its ordering against other memory.
  static std::atomic<std::uint64_t> counter{0};
  // For bootstrap-envelope.json in process 4321, the third call gives
  // ".bootstrap-envelope.json.tmp.4321.2".
  const std::string name = fmt::format(".{}.tmp.{}.{}", path.filename().string(), ::getpid(),
                                       counter.fetch_add(1, std::memory_order_relaxed));
  // The temporary file sits in the target's own folder, so the rename never has to cross file
  // systems.
  return path.parent_path() / name;
}

// Writes and flushes the temporary file, then renames it over `path`.
Result<void, std::string> replace_file(const std::filesystem::path& path,
                                       const std::filesystem::path& temp, std::string_view text) {
  // O_EXCL makes creation fail when the name already exists, so an existing file is never written
  // into.
  OwnedFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) return make_unexpected("failed to create temp cache file: " + last_os_error().text());
  if (auto written = write_all(fd.get(), as_bytes(text)); !written) {
    return make_unexpected("failed to write temp cache file: " + written.error().text());
  }
  // The data is flushed to disk before the rename makes the name point at it. A nonzero result
  // from reset (the close) is also treated as a failed write.
  if (::fsync(fd.get()) != 0 || fd.reset() != 0) {
    return make_unexpected("failed to write temp cache file: " + last_os_error().text());
  }
  // rename replaces an existing target in one step, so readers see either the old contents or the
  // new ones.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    return make_unexpected("failed to replace cache file: " + last_os_error().text());
  }
  return {};
}

}  // namespace

std::filesystem::path envelope_cache_path() {
  return appdata::app_data_dir() / kEnvelopeCacheFileName;
}

std::optional<VerifiedBootstrap> load_cached_bootstrap(const std::filesystem::path& path,
                                                       std::string_view pinned_key_b64url) {
  auto bytes = read_whole_file(path, kMaxBootstrapEnvelopeBytes);  // larger never verifies
  if (!bytes) return std::nullopt;
  auto verified = verify_bootstrap(*bytes, pinned_key_b64url);
  if (!verified) return std::nullopt;
  return std::move(verified).value();
}

Result<void, std::string> store_cached_envelope(const std::filesystem::path& path,
                                                std::string_view text) {
  std::error_code ec;
  // An empty parent means a bare file name in the current folder, so there is nothing to create.
  if (const auto folder = path.parent_path(); !folder.empty()) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return make_unexpected("failed to create cache folder: " + os_error_from(ec).text());
  }
  const std::filesystem::path temp = temp_path_for(path);
  auto replaced = replace_file(path, temp, text);
  if (!replaced) ::unlink(temp.c_str());  // nothing to remove when it was never made
  return replaced;
}

}  // namespace korvo::bootstrap
