#include "updater/private_temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "base/posix_file.h"
#include "testing/scratch_dir.h"

namespace korvo::updater {
namespace {

namespace fs = std::filesystem;

// Lowers this process's open-file limit so that only `spare` more descriptors can be opened.
void allow_only(int spare) {
  const int lowest_free = ::dup(STDIN_FILENO);
  ::close(lowest_free);
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(lowest_free + spare);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Folders named "d", `depth` of them one inside the other, made one level at a time so that no
// path is ever longer than a name.
void make_chain(const fs::path& top, int depth) {
  OwnedFd current(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (int i = 0; i < depth && current; ++i) {
    ::mkdirat(current.get(), "d", 0700);
    current = OwnedFd(::openat(current.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  ASSERT_TRUE(current);
  ASSERT_EQ(::close(::openat(current.get(), "leaf", O_WRONLY | O_CREAT | O_CLOEXEC, 0600)), 0);
}

class PrivateTempDirRemoval : public ::testing::Test {
 protected:
  korvo::testing::ScratchDir parent_{"korvo-private-dir-test"};
};

// A tree far deeper than the process may open descriptors, and deeper than PATH_MAX allows a
// path to reach, goes with its folder. Run in a child, whose limit is its own.
TEST_F(PrivateTempDirRemoval, ADeepTreeGoesUnderALowDescriptorLimit) {
  std::optional<PrivateTempDir> folder(
      PrivateTempDir::create("korvo-update", parent_.path()).value());
  const fs::path path = folder->path();
  make_chain(path, 2500);
  EXPECT_EXIT(
      {
        allow_only(16);
        folder.reset();
        std::_Exit(fs::exists(path) ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

// A folder that cannot be removed is not passed over in silence: it is named on standard error.
TEST_F(PrivateTempDirRemoval, AFolderThatCannotBeRemovedIsReported) {
  std::optional<PrivateTempDir> folder(
      PrivateTempDir::create("korvo-update", parent_.path()).value());
  const fs::path path = folder->path();
  EXPECT_EXIT(
      {
        allow_only(0);
        folder.reset();
        std::_Exit(fs::exists(path) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "update folder " + path.string() +
          " could not be removed: Too many open files \\(os error 24\\)");
  folder.reset();
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace korvo::updater
