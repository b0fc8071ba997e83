// Test helpers of the vault module: a scratch folder removed after each test, and small file
// helpers.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

#include "base/base64.h"
#include "container/container_writer.h"
#include "testing/scratch_dir.h"

namespace korvo::vault::testing {

namespace fs = std::filesystem;

// A scratch folder of the shared test helper, with `dir / "name"` for the paths in it.
class ScratchDir : public korvo::testing::ScratchDir {
 public:
  ScratchDir() : korvo::testing::ScratchDir("korvo-vault-test") {}
  fs::path operator/(std::string_view name) const { return path() / std::string(name); }
};

inline void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  ASSERT_TRUE(out.good()) << path;
}

// While set, every fsync of the vault test program on this path fails with EIO (the test program's
// fsync hook lives in vault_file_writer_test.cpp).
extern std::atomic<const fs::path*> g_failing_fsync;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes `head` over the start of the file in place and puts its access and modification times
// back, as touch -r, cp -p and rsync --inplace -t leave a file: only the change time tells.
inline void rewrite_keeping_times(const fs::path& path, std::string_view head) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  EXPECT_EQ(::futimens(fd, times), 0);
  ::close(fd);
}

// A file of `size` bytes that takes no room on disk.
inline void make_sparse_file(const fs::path& path, std::uint64_t size) {
  write_file(path, "");
  fs::resize_file(path, size);
}

// A container as the watcher writes it, with its key's text form.
struct SealedFile {
  std::string bytes;
  std::string key_text;
};

inline SealedFile seal_for_test(std::string_view content, std::string_view name) {
  auto container = encrypt_file(as_bytes(content), name);
  EXPECT_TRUE(container);
  if (!container) return {};
  SealedFile sealed;
  sealed.key_text = base64url_encode(container->file_key().bytes());
  const Bytes bytes = container_to_bytes(std::move(*container));
  sealed.bytes.assign(bytes.begin(), bytes.end());
  return sealed;
}

// Polls `done` until it holds or a generous time has passed (machines running tests are often
// loaded); true when it held.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Sends this process's standard error into a file for as long as it lives, so that a test can wait
// for a line that a thread writes there.
class StderrToFile {
 public:
  explicit StderrToFile(fs::path path) : path_(std::move(path)) {
    std::fflush(stderr);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrToFile() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  StderrToFile(const StderrToFile&) = delete;
  StderrToFile& operator=(const StderrToFile&) = delete;

  std::string text() const { return read_file(path_); }

 private:
  fs::path path_;
  int saved_ = ::dup(STDERR_FILENO);
};

// Makes writes beyond `bytes` fail with EFBIG for as long as it lives; the way to make a write fail
// when the tests run as root. Single-threaded tests only.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    saved_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, saved_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t saved_handler_ = SIG_DFL;
};

}  // namespace korvo::vault::testing
