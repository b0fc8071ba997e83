/*
 * Checks read_release_description through JSON text. It covers every member being read, versions
 * with leading v's, name in place of version, null and empty notes, and the top-level package
 * being ignored beside platforms. A table of refusals pins each exact message, including that a
 * member whose key sorts earlier reports its fault first and the order of the checks after the
 * walk.
 */
#include "updater/release_description.h"

#include <gtest/gtest.h>

#include <string>

namespace korvo::updater {
namespace {

// A fixture that does not parse records a test failure and is read as a default JsonValue, so the
// empty result is never dereferenced.
Result<ReleaseDescription, std::string> read(std::string_view json_text) {
  auto value = json::parse_json_value(json_text);
  EXPECT_TRUE(value.has_value()) << json_text;
  return read_release_description(value ? *value : json::JsonValue());
}

// A valid top-level address and signature are appended by with_package, so that cases without
// platforms pass the final checks and only the members under test can fail.
constexpr char kPackage[] = R"("url":"https://korvo.test/p.zip","signature":"sig")";

std::string with_package(std::string_view members) {
  return "{" + std::string(members) + "," + kPackage + "}";
}

TEST(ReleaseDescription, ReadsEveryMember) {
  // The unknown members "size" and "extra" must be ignored, and the windows entry lists signature
  // before url to show that order in the text does not matter.
  auto release = read(R"({"version":"v0.2.0","notes":"Fixes","pub_date":"2026-01-02T03:04:05Z",
                          "platforms":{"linux-x86_64":{"url":"https://k.test/a.zip","signature":"s1",
                                                       "size":5},
                                       "windows-x86_64":{"signature":"s2","url":"http://k.test/b"}},
                          "extra":[1,2,{"x":null}]})");
  ASSERT_TRUE(release.has_value()) << release.error();
  EXPECT_EQ(release->version.normalized(), "0.2.0");
  EXPECT_EQ(release->notes, "Fixes");
  EXPECT_EQ(release->pub_date, "2026-01-02T03:04:05Z");
  ASSERT_TRUE(release->platforms.has_value());
  EXPECT_EQ(release->platforms->size(), 2u);
  EXPECT_EQ(release->platforms->at("linux-x86_64"), (PlatformEntry{"https://k.test/a.zip", "s1"}));
  EXPECT_EQ(release->platforms->at("windows-x86_64"), (PlatformEntry{"http://k.test/b", "s2"}));
  // With platforms present, the top-level url stays absent.
  EXPECT_FALSE(release->url.has_value());
}

TEST(ReleaseDescription, VersionsNotesAndTopLevelPackage) {
  const struct {
    std::string json;
    const char* version;
    std::optional<std::string> notes;
  } kCases[] = {
      {with_package(R"("version":"0.2.0")"), "0.2.0", std::nullopt},
      {with_package(R"("version":"vv0.2.0")"), "0.2.0", std::nullopt},
      {with_package(R"("name":"v1.0.0-rc.1+7")"), "1.0.0-rc.1+7", std::nullopt},
      {with_package(R"("version":"0.1.0","version":"0.3.0")"), "0.3.0", std::nullopt},
      {with_package(R"("version":"0.2.0","notes":null)"), "0.2.0", std::nullopt},
      {with_package(R"("version":"0.2.0","notes":"")"), "0.2.0", ""},
      {with_package(R"("version":"0.2.0","notes":"a\"b\u00e9\n")"), "0.2.0", "a\"b\xc3\xa9\n"},
      {with_package(R"("version":"0.2.0","pub_date":null,"platforms":null)"), "0.2.0",
       std::nullopt},
  };
  for (const auto& c : kCases) {
    auto release = read(c.json);
    ASSERT_TRUE(release.has_value()) << c.json << ": " << release.error();
    EXPECT_EQ(release->version.normalized(), c.version) << c.json;
    EXPECT_EQ(release->notes, c.notes) << c.json;
    EXPECT_EQ(release->url, "https://korvo.test/p.zip") << c.json;
    EXPECT_EQ(release->signature, "sig") << c.json;
  }
}

TEST(ReleaseDescription, WithPlatformsTheTopLevelPackageIsIgnored) {
  // The top-level url is not an address and the signature is a number, yet reading succeeds.
  // "platforms" sorts earlier, and read_member then skips both members.
  auto release = read(R"({"version":"0.2.0","url":"not an address","signature":5,
                          "platforms":{"linux-x86_64":{"url":"https://k.test/a","signature":"s"}}})");
  ASSERT_TRUE(release.has_value()) << release.error();
  EXPECT_FALSE(release->url.has_value());
  EXPECT_FALSE(release->signature.has_value());
}

TEST(ReleaseDescription, RefusalsInTheirOrder) {
  const struct {
    std::string json;
    const char* message;
  } kCases[] = {
      {"[]", "invalid type: sequence, expected a map"},
      {"{}", "missing field `version`"},
      {with_package(R"("version":"0.2")"),
       "unexpected end of input while parsing patch version number"},
      {with_package(R"("version":"v")"), "empty string, expected a semver version"},
      {with_package(R"("version":5)"), "invalid type: integer `5`, expected a string"},
      {with_package(R"("version":null)"), "invalid type: null, expected a string"},
      {with_package(R"("name":"0.2.0","version":"0.3.0")"), "duplicate field `version`"},
      // `name` sorts first: its own fault comes before the duplicate.
      {with_package(R"("name":"x","version":"0.3.0")"),
       "unexpected character 'x' while parsing major version number"},
      // Members are read in key order: `notes` before `version`.
      {with_package(R"("version":5,"notes":5)"), "invalid type: integer `5`, expected a string"},
      {with_package(R"("notes":true)"), "invalid type: boolean `true`, expected a string"},
      {with_package(R"("version":"0.2.0","platforms":[])"),
       "invalid type: sequence, expected a map"},
      {with_package(R"("version":"0.2.0","platforms":{"linux-x86_64":"x"})"),
       "invalid type: string \"x\", expected a map"},
      {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"signature":"s"}}})",
       "missing field `url`"},
      {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://k.test/a"}}})",
       "missing field `signature`"},
      {R"({"version":"0.2.0","platforms":{"a":{"url":"/rel","signature":"s"}}})",
       "relative URL without a base"},
      {R"({"version":"0.2.0","url":"https://","signature":"s"})", "empty host"},
      {with_package(R"("version":"0.2.0","pub_date":"2026-02-30T00:00:00Z")"),
       "invalid value for `pub_date`: input is out of range"},
      {with_package(R"("version":"0.2.0","pub_date":"soon")"),
       "invalid value for `pub_date`: input contains invalid characters"},
      // After the members: the version, then the date, then the address, then the signature.
      {R"({"pub_date":"soon"})", "missing field `version`"},
      {R"({"version":"0.2.0","pub_date":"soon"})",
       "invalid value for `pub_date`: input contains invalid characters"},
      {R"({"version":"0.2.0"})", "the `url` field was not set on the updater response"},
      {R"({"version":"0.0.1","url":null,"signature":"s"})",
       "the `url` field was not set on the updater response"},
      {R"({"version":"0.2.0","url":"https://k.test/a"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version":"0.2.0","url":"https://k.test/a","signature":null})",
       "the `signature` field was not set on the updater response"},
  };
  // Each case must be refused with exactly its message, which pins down both the wording and which
  // fault is reported first.
  for (const auto& c : kCases) {
    auto release = read(c.json);
    ASSERT_FALSE(release.has_value()) << c.json;
    EXPECT_EQ(release.error(), c.message) << c.json;
  }
}

}  // namespace
}  // namespace korvo::updater
