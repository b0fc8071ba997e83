/*
 * Tests write_vault_file on a scratch folder: the temporary name format, refusal to replace an
 * existing vault file, the order of flushes around the rename, and per-step failure messages that
 * leave no temporary file behind. It defines fsync itself, so every fsync in the test program can
 * be logged into an installed FlushLog. The same hook can also be made to fail with EIO for the
 * path set in testing::g_failing_fsync.
 */
#include "vault/vault_file_writer.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "vault/vault_test_support.h"

namespace korvo::vault {
namespace {

// What one fsync of this test program flushed, and whether the watched path existed at that moment.
struct Flush {
  std::string path;
  bool watched_existed = false;
  bool operator==(const Flush&) const = default;
};

struct FlushLog {
  std::filesystem::path watched;
  std::vector<Flush> flushes;
};

std::atomic<FlushLog*> g_flush_log{nullptr};

}  // namespace
}  // namespace korvo::vault

// Every fsync of this test program passes through here, so that a test can see what was flushed
// and in which order with the renames around it.
std::atomic<const std::filesystem::path*> korvo::vault::testing::g_failing_fsync{nullptr};

extern "C" int fsync(int fd) {
  std::error_code ec;
  // The /proc/self/fd link names the file behind the descriptor. When the link cannot be read, the
  // path stays empty.
  const auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (korvo::vault::FlushLog* log = korvo::vault::g_flush_log.load()) {
    // Recording whether the final name exists at each flush shows whether that flush came before
    // or after the rename.
    log->flushes.push_back({path.string(), std::filesystem::exists(log->watched, ec)});
  }
  if (const std::filesystem::path* failing = korvo::vault::testing::g_failing_fsync.load();
      failing != nullptr && path == *failing) {
    errno = EIO;
    return -1;
  }
  // The real flush goes through syscall directly, since calling fsync here would re-enter this
  // function.
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace korvo::vault {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;
namespace fs = std::filesystem;

class VaultFileWriterTest : public ::testing::Test {
 protected:
  Result<void, VaultWriteError> write(std::string_view content) {
    return write_vault_file(dir_.path(), "notes.txt.korvo", as_bytes(content));
  }
  // True only when the folder holds exactly one entry with that name, so any leftover temporary
  // file makes it false.
  bool only_entry_is(const std::string& name) {
    auto it = fs::directory_iterator(dir_.path());
    return it != fs::directory_iterator() && it->path().filename() == name &&
           ++it == fs::directory_iterator();
  }

  ScratchDir dir_;
  fs::path final_ = dir_ / "notes.txt.korvo";
  // Temporary names of this process start with ".tmp.{pid}.", whatever the counter has reached.
  std::string temp_prefix_ = ".tmp." + std::to_string(::getpid()) + ".";
};

TEST_F(VaultFileWriterTest, WritesThroughATemporaryNameAndNeverReplaces) {
  const std::string first = temp_vault_name();
  const std::string second = temp_vault_name();
  EXPECT_TRUE(first.starts_with(temp_prefix_)) << first;
  EXPECT_NE(first, second);
  ASSERT_TRUE(write("first"));
  auto again = write("second");
  ASSERT_FALSE(again);
  // The second write reaches the rename and finds the name taken. The first content stays, and its
  // temporary file is removed.
  EXPECT_TRUE(again.error().name_taken);
  EXPECT_EQ(again.error().message, "failed to commit vault file: File exists (os error 17)");
  EXPECT_EQ(read_file(final_), "first");
  EXPECT_TRUE(only_entry_is("notes.txt.korvo"));
}

// The content reaches the disk before the rename makes it visible, and the folder after it, so that
// the new name survives a crash.
TEST_F(VaultFileWriterTest, FlushesTheFileBeforeTheRenameAndTheFolderAfterIt) {
  FlushLog log{final_, {}};
  g_flush_log.store(&log);
  const auto written = write("content");
  g_flush_log.store(nullptr);
  ASSERT_TRUE(written) << written.error().message;
  // Exactly two flushes happen: the temporary file before the rename, and the folder after it.
  ASSERT_EQ(log.flushes.size(), 2u);
  const fs::path temp = log.flushes[0].path;
  EXPECT_EQ(temp.parent_path(), dir_.path());
  EXPECT_TRUE(temp.filename().string().starts_with(temp_prefix_)) << temp;
  EXPECT_FALSE(log.flushes[0].watched_existed);
  EXPECT_EQ(log.flushes[1], (Flush{dir_.path().string(), true}));
}

TEST_F(VaultFileWriterTest, EachFailureNamesItsStepAndLeavesNoTemporaryFile) {
  // A regular file in place of the folder makes the very first step, creating the temporary file,
  // fail with "Not a directory".
  write_file(dir_ / "file", "a file where the folder should be");
  auto result = write_vault_file(dir_ / "file", "notes.txt.korvo", as_bytes("x"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "failed to create temp vault file: Not a directory (os error 20)");
  fs::remove(dir_ / "file");

  {
    // A 4-byte file size limit makes the write step fail after creation, and the folder must still
    // end up empty.
    testing::FileSizeLimit limit(4);
    result = write("longer than four bytes");
  }
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "failed to write temp vault file: File too large (os error 27)");
  EXPECT_TRUE(fs::is_empty(dir_.path()));

  // A 256-byte name is longer than a folder entry allows. The short temporary name is created and
  // written, so the failure arises only at the rename, and it is not a taken name.
  const std::string too_long(256, 'n');
  result = write_vault_file(dir_.path(), too_long, as_bytes("x"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "failed to commit vault file: File name too long (os error 36)");
  EXPECT_FALSE(result.error().name_taken);
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

}  // namespace
}  // namespace korvo::vault
