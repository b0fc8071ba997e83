/*
 * Checks that UniqueFunction accepts a lambda that owns a unique_ptr, that moving it leaves the
 * source empty, and that one holder keeps its captured reference across repeated calls.
 */
#include "base/task_function.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace korvo {
namespace {

TEST(UniqueFunction, HoldsMoveOnlyCallablesAndMovesThem) {
  auto owned = std::make_unique<std::string>("answer");
  UniqueFunction<std::string(const std::string&)> f =
      [owned = std::move(owned)](const std::string& suffix) { return *owned + suffix; };
  ASSERT_TRUE(f);
  UniqueFunction<std::string(const std::string&)> g = std::move(f);
  // Moving transfers the holder pointer, so f now tests false.
  EXPECT_FALSE(f);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(g("!"), "answer!");

  int calls = 0;
  UniqueFunction<void()> counter = [&calls] { ++calls; };
  counter();
  counter();
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace korvo
