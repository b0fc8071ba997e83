// Input and output by position, for work that streams a file through several threads: each thread
// reads and writes its own ranges, so no shared file offset is involved.
//
// FdSource and FdSink work on a descriptor they borrow (pread, pwrite); MemorySink collects the
// output in memory. A source must fill the whole range asked for: a file that ends early is an
// error ("file changed while it was read"). read_at and write_at may be called from several
// threads at once for ranges that do not overlap; move and truncate from one thread, alone.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include "base/bytes.h"
#include "base/os_error.h"
#include "base/result.h"

namespace korvo {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual Result<void, OsError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Result<void, OsError> write_at(std::uint64_t offset, ByteView bytes) = 0;
  // Moves `length` bytes written at `from` to `to`; the two ranges may overlap.
  virtual Result<void, OsError> move(std::uint64_t from, std::uint64_t to,
                                     std::uint64_t length) = 0;
  // Cuts the output off at `size` bytes.
  virtual Result<void, OsError> truncate(std::uint64_t size) = 0;
};

class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  Result<void, OsError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  int fd_;
};

// `fd` must be open for reading as well as writing: move() reads back what was written.
class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  Result<void, OsError> write_at(std::uint64_t offset, ByteView bytes) override;
  Result<void, OsError> move(std::uint64_t from, std::uint64_t to, std::uint64_t length) override;
  Result<void, OsError> truncate(std::uint64_t size) override;

 private:
  int fd_;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(ByteView bytes) : bytes_(bytes) {}
  explicit MemorySource(Bytes&&) = delete;  // it borrows: the bytes must outlive it
  Result<void, OsError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  ByteView bytes_;
};

// Grows as it is written (bytes never written read as zeros). Writes take turns.
class MemorySink final : public ByteSink {
 public:
  Result<void, OsError> write_at(std::uint64_t offset, ByteView bytes) override;
  Result<void, OsError> move(std::uint64_t from, std::uint64_t to, std::uint64_t length) override;
  Result<void, OsError> truncate(std::uint64_t size) override;

  // What was written; once the writers are done.
  Bytes take() { return std::move(bytes_); }

 private:
  std::mutex mutex_;
  Bytes bytes_;
};

}  // namespace korvo
