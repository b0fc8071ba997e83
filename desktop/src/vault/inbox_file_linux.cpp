/*
 * Puts decrypted content into the Inbox in three steps. create_inbox_temp opens a hidden, uniquely
 * named file. The caller writes through its descriptor. commit_inbox_file then moves it under the
 * first free name. Until that move succeeds, the InboxTemp destructor unlinks the temporary path,
 * so every early return or failed commit removes it. write_inbox_file chains the steps for bytes
 * already in memory.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/os_error.h"
#include "base/posix_file.h"
#include "vault/free_name.h"
#include "vault/inbox_file.h"

namespace korvo::vault {
namespace {

// Hidden, so that nothing takes it for a decrypted file, and unique to this process and call.
std::string temp_inbox_name() {
  // Shared by all threads; relaxed order suffices because only distinct values matter, and the pid
  // keeps names apart between processes.
  static std::atomic<std::uint64_t> counter{0};
  return fmt::format("{}{}.{}", kInboxTempPrefix, ::getpid(),
                     counter.fetch_add(1, std::memory_order_relaxed));
}

std::string create_error(const OsError& error) {
  return fmt::format("failed to create inbox file: {}", error.text());
}

}  // namespace

InboxTemp::~InboxTemp() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

Result<InboxTemp, std::string> create_inbox_temp(const std::filesystem::path& inbox_dir) {
  std::filesystem::path path = inbox_dir / temp_inbox_name();
  // O_EXCL with O_NOFOLLOW fails rather than opening an existing file or following a link that
  // already has this name.
  OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return make_unexpected(create_error(last_os_error()));
  return InboxTemp(std::move(path), std::move(fd));
}

Result<InboxFile, std::string> commit_inbox_file(InboxTemp temp,
                                                 const std::filesystem::path& inbox_dir,
                                                 std::string_view name) {
  (void)::fsync(temp.fd_.get());
  temp.fd_.reset();
  const NameParts parts = split_name(name);
  // n = 0 tries the plain name, then 1 to 9,999, so at most 10,000 renames.
  for (unsigned n = 0; n <= kMaxCollisionNumber; ++n) {
    std::string candidate = n == 0 ? std::string(name) : numbered_name(parts, n);
    std::filesystem::path path = inbox_dir / candidate;
    // A name already taken, a link included, fails with EEXIST and the loop tries the next number
    // instead of replacing it.
    auto renamed = rename_no_replace(temp.path_, path);
    if (renamed) {
      // Cleared so the destructor no longer unlinks the file now standing under its Inbox name.
      temp.path_.clear();
      // The new name survives a crash once the folder is on disk.
      OwnedFd dir(::open(inbox_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (dir) (void)::fsync(dir.get());
      return InboxFile{std::move(candidate), std::move(path)};
    }
    // Any other error stops the search; temp is then destroyed and its file removed.
    if (renamed.error().code != EEXIST) return make_unexpected(create_error(renamed.error()));
  }
  return make_unexpected(std::string("too many filename collisions in Inbox"));
}

Result<InboxFile, std::string> write_inbox_file(const std::filesystem::path& inbox_dir,
                                                std::string_view name, ByteView bytes) {
  KORVO_ASSIGN_OR_RETURN(InboxTemp temp, create_inbox_temp(inbox_dir));
  // Returning here destroys temp, which unlinks the partly written file.
  if (auto written = write_all(temp.fd(), bytes); !written) {
    return make_unexpected(
        fmt::format("failed to write decrypted file: {}", written.error().text()));
  }
  return commit_inbox_file(std::move(temp), inbox_dir, name);
}

}  // namespace korvo::vault
