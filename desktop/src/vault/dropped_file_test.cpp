#include "vault/dropped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "base/posix_file.h"
#include "vault/vault_test_support.h"

namespace korvo::vault {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;
namespace fs = std::filesystem;

constexpr std::uint64_t kNoLimit = 1ull << 40;

FileIdentity identity_now(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return identity_of(st);
}

// An O_PATH descriptor counts as no open file for a lease, yet lets the test read the inode back
// through /proc after the name is gone.
std::string content_behind(const OwnedFd& path_fd) {
  return read_file("/proc/self/fd/" + std::to_string(path_fd.get()));
}

class DroppedFileTest : public ::testing::Test {
 protected:
  ScratchDir dir_;
  fs::path file_ = dir_ / "notes.txt";
};

TEST_F(DroppedFileTest, ReadsTheWholeFileWithItsIdentity) {
  write_file(file_, "hello vault");
  auto read = read_dropped_file(file_, kNoLimit);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(std::string(read->content.begin(), read->content.end()), "hello vault");
  EXPECT_EQ(read->identity, identity_now(file_));
}

TEST_F(DroppedFileTest, ReadRefusesWhatIsNotAFinishedRegularFile) {
  write_file(file_, "0123456789");
  EXPECT_FALSE(read_dropped_file(file_, 9));
  EXPECT_TRUE(read_dropped_file(file_, 10));
  EXPECT_FALSE(read_dropped_file(dir_.path(), kNoLimit));
  EXPECT_FALSE(read_dropped_file(dir_ / "missing", kNoLimit));
  {
    OwnedFd writer(::open(file_.c_str(), O_WRONLY));
    auto read = read_dropped_file(file_, kNoLimit);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, EAGAIN);
  }
  EXPECT_TRUE(read_dropped_file(file_, kNoLimit));
}

// Another program's open() breaks the lease the read holds, which raises SIGIO in this process; its
// default action would end the program. The read then gives the file up for a later pass: the
// program that opened it may be about to write a new version.
TEST_F(DroppedFileTest, ALeaseBrokenDuringTheReadGivesTheFileUpWithoutEndingTheProcess) {
  testing::make_sparse_file(file_, 64 << 20);
  std::atomic<bool> done{false};
  std::atomic<int> refused{0};
  std::thread other([&] {
    while (!done.load()) {
      OwnedFd fd(::open(file_.c_str(), O_RDONLY | O_NONBLOCK));
      if (!fd && errno == EWOULDBLOCK) ++refused;
    }
  });
  auto read = read_dropped_file(file_, kNoLimit);
  done = true;
  other.join();
  if (refused.load() == 0) {
    // The other thread may still have held the file open when the lease was asked for, which
    // refuses the read as a broken lease does.
    if (!read) {
      EXPECT_EQ(read.error().code, EWOULDBLOCK) << read.error().text();
    }
    GTEST_SKIP() << "no open met the lease this time";
  }
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code, EWOULDBLOCK);
}

// A file larger than memory can hold fails the read with an error, as an unreadable one does; an
// exception would end the watcher's thread and the program with it.
TEST_F(DroppedFileTest, AFileTooLargeToHoldIsAnErrorNotACrash) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer ends the program on an allocation this large";
#endif
#endif
  std::ifstream overcommit("/proc/sys/vm/overcommit_memory");
  int policy = -1;
  if (!(overcommit >> policy) || policy == 1) {
    GTEST_SKIP() << "memory is promised without limit here, so the allocation would succeed";
  }
  std::error_code ec;
  testing::write_file(file_, "");
  std::filesystem::resize_file(file_, std::uint64_t{1} << 42, ec);  // 4 TiB, sparse
  if (ec) GTEST_SKIP() << "this file system cannot hold a sparse file that large";

  auto dropped = read_dropped_file(file_, ~std::uint64_t{0});
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().code, ENOMEM);
  auto whole = read_whole_file(file_, ~std::uint64_t{0});
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().code, ENOMEM);
}

TEST_F(DroppedFileTest, ZeroesAndDeletesTheFileThatWasRead) {
  write_file(file_, "secret plaintext");
  const FileIdentity read = identity_now(file_);
  OwnedFd inode(::open(file_.c_str(), O_PATH));
  EXPECT_EQ(dispose_dropped_file(file_, read), DisposeOutcome::kZeroedAndDeleted);
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_EQ(content_behind(inode), std::string(16, '\0'));
}

TEST_F(DroppedFileTest, LeavesAFileThatChangedOrIsOpenElsewhere) {
  write_file(file_, "version one");
  const FileIdentity read = identity_now(file_);
  {
    OwnedFd writer(::open(file_.c_str(), O_WRONLY));
    EXPECT_EQ(dispose_dropped_file(file_, read), DisposeOutcome::kInUse);
    OwnedFd reader(::open(file_.c_str(), O_RDONLY));
    EXPECT_EQ(dispose_dropped_file(file_, read), DisposeOutcome::kInUse);
  }
  EXPECT_EQ(read_file(file_), "version one");

  // Same size, new content: the modification time tells.
  FileIdentity older = read;
  older.mtime_nsec ^= 1;
  EXPECT_EQ(dispose_dropped_file(file_, older), DisposeOutcome::kChanged);
  FileIdentity shorter = read;
  shorter.size -= 1;
  EXPECT_EQ(dispose_dropped_file(file_, shorter), DisposeOutcome::kChanged);

  // Rewritten in place to the same length with its times put back (touch -r, cp -p, rsync
  // --inplace -t): only the change time, which no program can set, tells.
  testing::rewrite_keeping_times(file_, "VERSION");
  EXPECT_EQ(dispose_dropped_file(file_, read), DisposeOutcome::kChanged);
  EXPECT_EQ(read_file(file_), "VERSION one");

  // Another file renamed over the path (an editor's save) is not the file that was read.
  write_file(dir_ / "new", "version two");
  fs::rename(dir_ / "new", file_);
  EXPECT_EQ(dispose_dropped_file(file_, read), DisposeOutcome::kChanged);
  EXPECT_EQ(read_file(file_), "version two");
  EXPECT_EQ(dispose_dropped_file(dir_ / "gone", read), DisposeOutcome::kChanged);
}

// A lease that another open file holds makes a blocking open wait for the lease break time (45 s by
// default) while the watcher's thread stands still. Both steps open without blocking and leave the
// file for a later pass at once.
TEST_F(DroppedFileTest, ALeaseHeldElsewhereIsMetWithoutWaiting) {
  std::ifstream break_time_file("/proc/sys/fs/lease-break-time");
  int break_seconds = 0;
  if (!(break_time_file >> break_seconds) || break_seconds < 2) {
    GTEST_SKIP() << "the lease break time is too short to tell a wait from none";
  }
  write_file(file_, "content");
  const FileIdentity read = identity_now(file_);
  // A first read sets the lease-break signal aside, as the watcher's first read does; the breaks
  // below signal this very process.
  ASSERT_TRUE(read_dropped_file(file_, kNoLimit));

  const auto start = std::chrono::steady_clock::now();
  {
    OwnedFd holder(::open(file_.c_str(), O_RDONLY));
    ASSERT_EQ(::fcntl(holder.get(), F_SETLEASE, F_WRLCK), 0);  // any open breaks it
    auto blocked = read_dropped_file(file_, kNoLimit);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().code, EWOULDBLOCK);
  }
  {
    OwnedFd holder(::open(file_.c_str(), O_RDONLY));
    ASSERT_EQ(::fcntl(holder.get(), F_SETLEASE, F_RDLCK), 0);  // an open for writing breaks it
    EXPECT_EQ(dispose_dropped_file(file_, read), DisposeOutcome::kInUse);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(break_seconds));
  EXPECT_EQ(read_file(file_), "content");
}

// Editors and sync tools save by writing a new file and renaming it over the old one. Whenever that
// rename lands during the disposal, before or after it, the new version must survive: the
// disposal removes the file it read, never whatever the name leads to a moment later.
TEST_F(DroppedFileTest, ANewVersionRenamedOverDuringTheDisposalSurvives) {
  const fs::path fresh = dir_ / "fresh";
  std::atomic<int> round{0};
  std::atomic<int> renamed{0};
  std::atomic<bool> done{false};
  std::thread editor([&] {
    for (int seen = 0; !done.load();) {
      if (round.load() == seen) continue;
      seen = round.load();
      // Land at a different moment of the disposal each round.
      for (int spin = seen % 64 * 40; spin > 0; --spin) {
        std::atomic_signal_fence(std::memory_order_seq_cst);
      }
      fs::rename(fresh, file_);
      renamed.store(seen);
    }
  });
  int lost = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int n = 0;
  while (n < 4000 && std::chrono::steady_clock::now() < deadline) {
    ++n;
    write_file(file_, "version one");
    write_file(fresh, "version two, saved by renaming it over the first");
    const FileIdentity read = identity_now(file_);
    round.store(n);
    (void)dispose_dropped_file(file_, read);
    while (renamed.load() != n) {
    }
    if (read_file(file_) != "version two, saved by renaming it over the first") ++lost;
  }
  done = true;
  editor.join();
  EXPECT_EQ(lost, 0) << "of " << n << " rounds";
}

// A program that opens the file while the disposal holds its lease waits for the lease to go. A
// program that opens it for writing is about to save a new version: the disposal must leave the
// file where it is, or the open completes on a deleted file and what the program writes is lost.
// A later disposal then sees the new version as a change; after a program that only read, it
// removes the file as sealed.
TEST_F(DroppedFileTest, AProgramOpeningTheFileDuringTheDisposalGetsItAndKeepsWhatItWrites) {
  struct Case {
    const char* what;
    int flags;
    const char* content_after;
    DisposeOutcome next_time;
  } cases[] = {
      {"a writer", O_WRONLY | O_TRUNC, "edited", DisposeOutcome::kChanged},
      {"a reader", O_RDONLY, "original content", DisposeOutcome::kZeroedAndDeleted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(file_, "original content");
    const FileIdentity read = identity_now(file_);
    FileIdentity left_as = read;
    std::thread other;
    const DisposeOutcome outcome = dispose_dropped_file(file_, read, &left_as, [&](int leased) {
      other = std::thread([&] {
        OwnedFd fd(::open(file_.c_str(), c.flags));  // waits for the lease
        EXPECT_TRUE(fd) << "the file was gone when the open went ahead";
        if (c.flags != O_RDONLY) {
          EXPECT_TRUE(write_all(fd.get(), as_bytes("edited")));
        }
      });
      // The open has met the lease once the kernel asks the holder to give it up.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (::fcntl(leased, F_GETLEASE) == F_WRLCK &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    other.join();
    EXPECT_EQ(outcome, DisposeOutcome::kInUse);
    EXPECT_EQ(read_file(file_), c.content_after);
    EXPECT_EQ(dispose_dropped_file(file_, left_as), c.next_time);
  }
}

// A process that ended between moving a file aside and deleting it or putting it back leaves it
// under a hidden name that no scan takes; the next watcher brings it back into view.
TEST_F(DroppedFileTest, FilesLeftAsideByAProcessThatEndedComeBack) {
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string dead = std::to_string(ended);
  const std::string mine = std::to_string(::getpid());
  write_file(dir_ / "notes.txt", "taken again meanwhile");
  write_file(dir_ / (".korvo-aside." + dead + ".3.notes.txt"), "left aside");
  write_file(dir_ / (".korvo-aside." + dead + ".4.report.pdf"), "left aside too");
  write_file(dir_ / (".korvo-aside." + dead + ".5"), "a name too long to carry");
  write_file(dir_ / (".korvo-aside." + mine + ".6.busy.txt"), "being disposed of right now");

  restore_set_aside_files(dir_.path());
  EXPECT_EQ(read_file(dir_ / "notes.txt"), "taken again meanwhile");
  EXPECT_EQ(read_file(dir_ / "notes (1).txt"), "left aside");
  EXPECT_EQ(read_file(dir_ / "report.pdf"), "left aside too");
  EXPECT_EQ(read_file(dir_ / ("recovered-" + dead + "-5")), "a name too long to carry");
  EXPECT_TRUE(fs::exists(dir_ / (".korvo-aside." + mine + ".6.busy.txt")));
}

TEST_F(DroppedFileTest, NeverWritesThroughALinkOrAnotherHardLink) {
  ScratchDir outside;
  const fs::path target = outside / "elsewhere.txt";
  write_file(target, "kept as it is");

  fs::create_symlink(target, file_);
  EXPECT_EQ(dispose_dropped_file(file_, identity_now(target)), DisposeOutcome::kDeleted);
  EXPECT_FALSE(fs::is_symlink(file_));
  EXPECT_EQ(read_file(target), "kept as it is");

  fs::create_hard_link(target, file_);
  EXPECT_EQ(dispose_dropped_file(file_, identity_now(target)), DisposeOutcome::kDeleted);
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_EQ(read_file(target), "kept as it is");
}

TEST_F(DroppedFileTest, ZeroesUpTo128MiBAndOnlyDeletesLarger) {
  testing::make_sparse_file(file_, kMaxZeroedSize);
  EXPECT_EQ(dispose_dropped_file(file_, identity_now(file_)), DisposeOutcome::kZeroedAndDeleted);
  testing::make_sparse_file(file_, kMaxZeroedSize + 1);
  EXPECT_EQ(dispose_dropped_file(file_, identity_now(file_)), DisposeOutcome::kDeleted);
  EXPECT_FALSE(fs::exists(file_));
}

}  // namespace
}  // namespace korvo::vault
