#include "config/semantic_version.h"

#include <gtest/gtest.h>

#include "config/app_context.h"

namespace korvo::config {
namespace {

TEST(SemanticVersion, Parses) {
  EXPECT_EQ(parse_semantic_version("0.1.2"), (SemanticVersion{0, 1, 2, "", ""}));
  EXPECT_EQ(parse_semantic_version("10.20.30-rc.1+build.5"),
            (SemanticVersion{10, 20, 30, "rc.1", "build.5"}));
  EXPECT_EQ(parse_semantic_version("1.0.0-0a.x-y+001"),
            (SemanticVersion{1, 0, 0, "0a.x-y", "001"}));
  EXPECT_EQ(parse_semantic_version("18446744073709551615.0.0")->major, UINT64_MAX);
}

TEST(SemanticVersion, RefusesWhatIsNoSemanticVersion) {
  for (const char* text :
       {"", "0.1", "0.1.2.3", "v0.1.2", "01.1.2", "0.1.02", "0.1.2-", "0.1.2-01", "0.1.2-a..b",
        "0.1.2+", "0.1.2+a_b", " 0.1.2", "0.1.-2", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(text)) << text;
  }
}

TEST(SemanticVersionDeathTest, VersionThatDoesNotParseStopsTheBuildWithAReport) {
  EXPECT_DEATH(package_info("0.1"),
               "fatal: cannot build the application context: version `0.1` is not a semantic");
}

}  // namespace
}  // namespace korvo::config
