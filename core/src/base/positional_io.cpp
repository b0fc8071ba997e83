/*
 * Implements the positional sources and sinks. The descriptor versions loop over pread and pwrite
 * until the range is complete, retrying on EINTR, while the memory versions copy against a
 * borrowed view or a vector guarded by one mutex. FdSink::move copies through one heap buffer of
 * up to 1 MiB, reading each piece through an FdSource on the same descriptor and writing it back
 * with write_at.
 */
#include "base/positional_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace korvo {
namespace {

// A read that returns zero bytes before the range is filled means the file is shorter than its
// caller expected.
OsError ended_early() { return custom_os_error("file changed while it was read"); }

// Moving is done in pieces of this size, through a buffer of the same size.
constexpr std::uint64_t kMovePiece = std::uint64_t{1} << 20;

}  // namespace

Result<void, OsError> FdSource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n =
        ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_unexpected(last_os_error());
    if (n == 0) return make_unexpected(ended_early());
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<void, OsError> FdSink::write_at(std::uint64_t offset, ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_unexpected(last_os_error());
    if (n == 0) return make_unexpected(custom_os_error("failed to write whole buffer"));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<void, OsError> FdSink::move(std::uint64_t from, std::uint64_t to, std::uint64_t length) {
  if (from == to || length == 0) return {};
  // The buffer is never larger than the move itself, so a 100-byte move allocates 100 bytes, not 1
  // MiB.
  const std::size_t piece = static_cast<std::size_t>(std::min(length, kMovePiece));
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(piece);
  FdSource source(fd_);
  // Towards the start, front piece first; towards the end, back piece first: no piece is
  // overwritten before it has been read.
  for (std::uint64_t moved = 0; moved < length;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece, length - moved));
    // Example, 2.5 MiB moving towards the end: the pieces start at 1.5, 0.5 and 0 MiB, and the
    // last one is only 0.5 MiB long.
    const std::uint64_t at = to < from ? moved : length - moved - n;
    const std::span<std::uint8_t> part(buffer.get(), n);
    KORVO_RETURN_IF_ERROR(source.read_at(from + at, part));
    KORVO_RETURN_IF_ERROR(write_at(to + at, part));
    moved += n;
  }
  return {};
}

Result<void, OsError> FdSink::truncate(std::uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return make_unexpected(last_os_error());
  return {};
}

Result<void, OsError> MemorySource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  // Checked in this order so nothing overflows: the offset first, then the length against the
  // bytes left after it, never offset plus length.
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) {
    return make_unexpected(ended_early());
  }
  if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return {};
}

Result<void, OsError> MemorySink::write_at(std::uint64_t offset, ByteView bytes) {
  const std::lock_guard lock(mutex_);
  // The whole write holds the lock because resize may reallocate and move the bytes that another
  // writer is copying into.
  const std::size_t end = static_cast<std::size_t>(offset) + bytes.size();
  if (bytes_.size() < end) bytes_.resize(end);
  if (!bytes.empty()) std::memcpy(bytes_.data() + offset, bytes.data(), bytes.size());
  return {};
}

Result<void, OsError> MemorySink::move(std::uint64_t from, std::uint64_t to, std::uint64_t length) {
  const std::lock_guard lock(mutex_);
  const std::size_t end = static_cast<std::size_t>(std::max(from, to) + length);
  if (bytes_.size() < end) bytes_.resize(end);
  if (length != 0) {
    std::memmove(bytes_.data() + to, bytes_.data() + from, static_cast<std::size_t>(length));
  }
  return {};
}

Result<void, OsError> MemorySink::truncate(std::uint64_t size) {
  const std::lock_guard lock(mutex_);
  bytes_.resize(static_cast<std::size_t>(size));
  return {};
}

}  // namespace korvo
