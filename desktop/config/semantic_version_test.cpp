#include "config/semantic_version.h"

#include <gtest/gtest.h>

#include <string>

#include "config/app_context.h"

namespace korvo::config {
namespace {

SemanticVersion v(std::string_view text) {
  auto parsed = parse_semantic_version(text);
  EXPECT_TRUE(parsed.has_value()) << text << ": " << (parsed ? "" : parsed.error());
  return parsed ? *parsed : SemanticVersion{};
}

TEST(SemanticVersion, ParsesAndWritesTheNormalizedForm) {
  const SemanticVersion full = v("10.20.30-rc.1.x-y+build.007");
  EXPECT_EQ(full.major, 10u);
  EXPECT_EQ(full.minor, 20u);
  EXPECT_EQ(full.patch, 30u);
  EXPECT_EQ(full.pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(full.build, (std::vector<std::string>{"build", "007"}));
  for (const char* text : {"0.0.0", "0.2.0", "1.2.3-0", "1.2.3+0001", "18446744073709551615.0.0",
                           "1.2.3-alpha-1.0a+sha.5114f85", "1.2.3--"}) {
    EXPECT_EQ(v(text).normalized(), text);
  }
}

TEST(SemanticVersion, RefusesWhatIsNoSemanticVersion) {
  const struct {
    const char* text;
    const char* message;
  } kCases[] = {
      {"", "empty string, expected a semver version"},
      {"0.2", "unexpected end of input while parsing patch version number"},
      {"1", "unexpected end of input while parsing minor version number"},
      {"1.", "unexpected end of input while parsing minor version number"},
      {"v1.2.3", "unexpected character 'v' while parsing major version number"},
      {"1.2.3 ", "unexpected character ' ' after patch version number"},
      {"1,2.3", "unexpected character ',' after major version number"},
      {"01.2.3", "invalid leading zero in major version number"},
      {"1.02.3", "invalid leading zero in minor version number"},
      {"18446744073709551616.0.0", "value of major version number exceeds 64 bits"},
      {"1.2.3-", "unexpected end of input while parsing pre-release identifier"},
      {"1.2.3-a..b", "empty identifier segment while parsing pre-release identifier"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"1.2.3-a_b", "unexpected character '_' after pre-release identifier"},
      {"1.2.3+", "unexpected end of input while parsing build metadata"},
      {"1.2.3+a.", "unexpected end of input while parsing build metadata"},
      {"1.2.3+a+b", "unexpected character '+' after build metadata"},
      {"1.2.3-\xc3\xa9", "unexpected character byte 0xc3 while parsing pre-release identifier"},
  };
  for (const auto& c : kCases) {
    auto parsed = parse_semantic_version(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error(), c.message) << c.text;
  }
}

// Each row is strictly lower than the next.
TEST(SemanticVersion, OrdersByPrecedenceThenBuildMetadata) {
  const char* const kAscending[] = {
      "0.1.1",      "0.1.2-0",      "0.1.2-1",
      "0.1.2-2",    "0.1.2-10",     "0.1.2-a",
      "0.1.2-a.1",  "0.1.2-a.b",    "0.1.2-beta",
      "0.1.2-rc.1", "0.1.2",        "0.1.2+0",
      "0.1.2+00",   "0.1.2+1",      "0.1.2+1.0",
      "0.1.2+01.0", "0.1.2+2",      "0.1.2+10",
      "0.1.2+a",    "0.1.3-beta.1", "0.1.3",
      "0.2.0",      "0.10.0",       "1.0.0",
      "2.0.0",      "10.0.0",       "18446744073709551615.0.0",
  };
  for (std::size_t i = 0; i + 1 < std::size(kAscending); ++i) {
    const SemanticVersion lower = v(kAscending[i]);
    const SemanticVersion higher = v(kAscending[i + 1]);
    EXPECT_EQ(compare_semantic_versions(lower, higher), std::strong_ordering::less)
        << kAscending[i] << " < " << kAscending[i + 1];
    EXPECT_EQ(compare_semantic_versions(higher, lower), std::strong_ordering::greater)
        << kAscending[i + 1] << " > " << kAscending[i];
  }
  EXPECT_EQ(compare_semantic_versions(v("0.1.2+1.a"), v("0.1.2+1.a")), std::strong_ordering::equal);
}

}  // namespace
}  // namespace korvo::config
