/*
 * Builds a tree under a scratch folder and checks that remove_tree deletes all of it without
 * following links. The tree has a deep chain of folders, a folder holding 300 files, an empty
 * folder, links to a folder and a file outside the tree, a dangling link and a fifo. Afterwards
 * the outside file must still read "stays", a second call on the gone path must succeed, and a
 * link placed at the path must make the call fail.
 */
#include "updater/remove_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/scratch_dir.h"
#include "updater/updater_test_support.h"

namespace korvo::updater {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

TEST(RemoveTree, RemovesEverythingAndFollowsNoLink) {
  korvo::testing::ScratchDir dir("korvo-remove-tree-test");
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside / "kept");
  write_file(outside / "kept" / "file.txt", "stays");

  const fs::path tree = dir.path() / "tree";
  fs::create_directories(tree / "a" / "b" / "c");
  fs::create_directories(tree / "empty");
  for (int i = 0; i < 300; ++i) write_file(tree / "a" / ("f" + std::to_string(i)), "x");
  write_file(tree / "a" / "b" / "c" / "deep.txt", "x");
  fs::create_directory_symlink(outside, tree / "a" / "to-outside");
  fs::create_symlink(outside / "kept" / "file.txt", tree / "b-link");
  fs::create_symlink(dir.path() / "nowhere", tree / "dangling");
  ASSERT_EQ(::mkfifo((tree / "a" / "b" / "fifo").c_str(), 0600), 0);

  ASSERT_TRUE(remove_tree(tree).has_value());
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(read_file(outside / "kept" / "file.txt"), "stays");

  // A folder that is already gone is no error; a link in its place is not followed.
  EXPECT_TRUE(remove_tree(tree).has_value());
  // The top folder is opened with O_NOFOLLOW, so a link at the path itself is refused as an error
  // instead of being removed or followed.
  fs::create_directory_symlink(outside, tree);
  EXPECT_FALSE(remove_tree(tree).has_value());
  EXPECT_EQ(read_file(outside / "kept" / "file.txt"), "stays");
}

}  // namespace
}  // namespace korvo::updater
