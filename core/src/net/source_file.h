// SourceFile: a file opened for reading by the upload, read in chunk-sized pieces at given offsets.
//
// The first pass reads it front to back and each chunk task opens it again for its own chunk, so a
// reader never shares its position. Links are followed, as the size query follows them.
//
// Ownership: owns its descriptor, closed when the object goes; move-only. Threads: one user at a
// time; reads at offsets (pread) never move a shared position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>

#include "base/os_error.h"
#include "base/posix_file.h"
#include "base/result.h"

namespace korvo::net {

class SourceFile {
 public:
  // Opens the file without ever waiting on what it is: anything but a regular file is refused, a
  // folder with EISDIR and the rest (a FIFO, a socket, a device) with EINVAL.
  static Result<SourceFile, OsError> open(const std::filesystem::path& path);

  // Reads from `offset` until `buffer` is full or a read gives no bytes (the end of the file), and
  // returns the number of bytes read. Interrupted and short reads are repeated.
  Result<std::size_t, OsError> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const;

 private:
  explicit SourceFile(OwnedFd fd) : fd_(std::move(fd)) {}

  OwnedFd fd_;
};

// The size of the file at `path`, links followed.
Result<std::uint64_t, OsError> file_size_of(const std::filesystem::path& path);

}  // namespace korvo::net
