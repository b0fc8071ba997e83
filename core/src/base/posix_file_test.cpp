/*
 * Tests read_whole_file and rename_no_replace on real files in a scratch directory: the size limit
 * is checked at and just below a file's length, memory growth is measured for a file far above its
 * limit, and renaming is tried onto a free name and then onto a taken one.
 */
#include "base/posix_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "testing/peak_memory.h"
#include "testing/scratch_dir.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;

TEST(ReadWholeFile, ReadsAFileUpToItsLimitAndRefusesALargerOne) {
  const testing::ScratchDir dir("korvo-posix-file-test");
  const fs::path ten = dir.path() / "ten";
  std::ofstream(ten, std::ios::binary) << "0123456789";
  auto at_limit = read_whole_file(ten, 10);
  ASSERT_TRUE(at_limit) << at_limit.error().text();
  EXPECT_EQ(std::string(at_limit->begin(), at_limit->end()), "0123456789");
  auto over = read_whole_file(ten, 9);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().code, EFBIG);

  // A huge file costs no more than its limit.
  const fs::path huge = dir.path() / "huge";
  std::ofstream(huge, std::ios::binary).flush();
  // A 64 MiB file made by resize_file has no written data, but fstat reports its full size, so the
  // refusal comes from the size check before any buffer is reserved.
  fs::resize_file(huge, 64 << 20);
  const testing::PeakMemory memory;
  auto refused = read_whole_file(huge, 4096);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, EFBIG);
  // The growth bound is checked only where peak memory can be measured.
  if (memory.available()) {
    EXPECT_LT(memory.growth_bytes(), 8u << 20);
  }
}

TEST(RenameNoReplace, RenamesToAFreeNameAndNeverOverATakenOne) {
  const testing::ScratchDir dir("korvo-posix-file-test");
  const fs::path a = dir.path() / "a";
  const fs::path b = dir.path() / "b";
  std::ofstream(a, std::ios::binary) << "first";
  ASSERT_TRUE(rename_no_replace(a, b));
  EXPECT_FALSE(fs::exists(a));
  std::ofstream(a, std::ios::binary) << "second";
  auto refused = rename_no_replace(a, b);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, EEXIST);
  EXPECT_EQ(read_whole_file(a, 100).value(), Bytes({'s', 'e', 'c', 'o', 'n', 'd'}));
  EXPECT_EQ(read_whole_file(b, 100).value(), Bytes({'f', 'i', 'r', 's', 't'}));
}

}  // namespace
}  // namespace korvo
