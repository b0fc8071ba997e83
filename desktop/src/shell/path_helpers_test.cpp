/*
 * Checks the path helpers on fixed inputs: a case table for normalize_path, then direct calls for
 * joining, resolving and the part getters, pinning empty input, climbs past a root, trailing
 * slashes and absent parts.
 */
#include "shell/path_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvo::shell {
namespace {

TEST(PathHelpers, Normalize) {
  const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"", "."},
      {".", "."},
      {"./", "./"},
      {"a//b/./c/../d", "a/b/d"},
      {"/../a", "/a"},
      {"/..", "/"},
      {"../a/../../b", "../../b"},
      {"a/..", "."},
      {"a/b/", "a/b/"},
      {"//", "/"},
      {"/a/b/../..", "/"},
  };
  // Streams the input on failure so the report names the case.
  for (const auto& c : kCases) EXPECT_EQ(normalize_path(c.in), c.out) << c.in;
}

TEST(PathHelpers, JoinAndResolve) {
  using Parts = std::vector<std::string>;
  // The empty part is skipped and "/b" does not restart the path, so "a/b/../c" normalizes to
  // "a/c".
  EXPECT_EQ(join_paths(Parts{"a", "", "/b", "../c"}), "a/c");
  EXPECT_EQ(join_paths(Parts{}), ".");
  EXPECT_EQ(join_paths(Parts{"/", "x"}), "/x");
  EXPECT_EQ(resolve_paths(Parts{"a", "b/"}, "/home/u"), "/home/u/a/b");
  // Resolving stops at "/y", the last absolute part, so "/x" and the cwd are unused.
  EXPECT_EQ(resolve_paths(Parts{"/x", "/y", "z"}, "/home/u"), "/y/z");
  EXPECT_EQ(resolve_paths(Parts{}, "/home/u"), "/home/u");
  // Extra ".." past the root are dropped.
  EXPECT_EQ(resolve_paths(Parts{"../../../.."}, "/home/u"), "/");
}

TEST(PathHelpers, Parts) {
  EXPECT_EQ(path_basename("/a/b.txt/"), "b.txt");
  EXPECT_EQ(path_basename("b.txt", std::string_view(".txt")), "b");
  EXPECT_EQ(path_basename(".txt", std::string_view(".txt")), ".txt");  // nothing would be left
  EXPECT_EQ(path_basename("/"), std::nullopt);
  EXPECT_EQ(path_basename("a/.."), std::nullopt);
  EXPECT_EQ(path_dirname("/a"), "/");
  EXPECT_EQ(path_dirname("a//b"), "a");
  EXPECT_EQ(path_dirname("a"), std::nullopt);
  EXPECT_EQ(path_dirname("/"), std::nullopt);
  EXPECT_EQ(path_extname("a.tar.gz"), "gz");
  EXPECT_EQ(path_extname("a."), std::nullopt);
  EXPECT_EQ(path_extname(".profile"), std::nullopt);
  EXPECT_EQ(path_extname("dir.d/file"), std::nullopt);
  EXPECT_TRUE(is_absolute_path("/"));
  EXPECT_FALSE(is_absolute_path("./a"));
}

}  // namespace
}  // namespace korvo::shell
