/*
 * Tests validate_config through good_config, a configuration that passes every group, and the
 * validate helper, which turns a result into "ok" or the error's text. Each test breaks one group,
 * or several at once, and checks the exact message. Those messages pin the order of the groups,
 * the order of the rules inside each group and the order of the fields inside limits and versions.
 * They also pin the inclusive limit bounds and the allowed version characters.
 */
#include "bootstrap/config_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "bootstrap/service_identity.h"

namespace korvo {
namespace {

// A std::string copy of the base domain, so hosts can be built with +.
const std::string kBase(kBaseDomain);

ClientBootstrapConfig good_config() {
  ClientBootstrapConfig c;
  // Three hosts under the base domain: two bare origins and a WebSocket address with a plain path.
  c.endpoints = {"https://chat." + kBase, "wss://ws." + kBase + "/socket", "https://dl." + kBase};
  // Each value lies inside its range in kLimitRanges.
  c.limits = {1'073'741'824, 1'048'576, 168};
  c.versions = {"0.1.2", "0.1.0", "1.4.0", "1.0.0"};
  // Positional: e2ee, korvoV1 and relayOnly true and IP endpoints not allowed, the only floor that
  // passes.
  c.security_floor = {true, true, true, false};
  return c;
}

// The error text of validating `config`, or "ok".
std::string validate(const ClientBootstrapConfig& config) {
  auto result = validate_config(config);
  return result ? "ok" : bootstrap_error_text(result.error());
}

TEST(ConfigRules, AcceptsAGoodConfigurationWhateverItsStampAndFeatures) {
  ClientBootstrapConfig c = good_config();
  EXPECT_EQ(validate(c), "ok");
  // validate_config never reads issued_at or features, so the largest stamp, zero and an empty
  // feature name all pass.
  c.issued_at = std::numeric_limits<std::uint64_t>::max();
  c.features = {{"", true}, {"anything at all", false}};
  EXPECT_EQ(validate(c), "ok");
  c.issued_at = 0;
  EXPECT_EQ(validate(c), "ok");
}

TEST(ConfigRules, SecurityFloorReportsEveryBrokenRuleInOrder) {
  struct Case {
    SecurityFloor floor;
    std::string detail;
  };
  const Case cases[] = {
      {{false, true, true, false}, "e2eeRequired must be true"},
      {{true, false, true, false}, "korvoV1Required must be true"},
      {{true, true, false, false}, "relayOnlyCalls must be true"},
      {{true, true, true, true}, "allowIpEndpoints must be false"},
      {{false, true, false, true},
       "e2eeRequired must be true, relayOnlyCalls must be true, "
       "allowIpEndpoints must be false"},
      {{false, false, false, true},
       "e2eeRequired must be true, korvoV1Required must be true, relayOnlyCalls must be true, "
       "allowIpEndpoints must be false"},
  };
  // Each case starts from the good configuration, so the floor is the only group that can fail.
  for (const auto& c : cases) {
    ClientBootstrapConfig config = good_config();
    config.security_floor = c.floor;
    auto result = validate_config(config);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              BootstrapError::with_detail(BootstrapErrorKind::SecurityFloorDowngrade, c.detail));
    // The text puts a fixed prefix in front of the joined detail.
    EXPECT_EQ(bootstrap_error_text(result.error()),
              "security floor downgrade rejected: " + c.detail);
  }
}

TEST(ConfigRules, GroupsRunInOrderAndOnlyTheFirstFailureIsReported) {
  ClientBootstrapConfig c = good_config();
  // Every group is broken; each step below repairs the group just reported, which exposes the next
  // one.
  c.security_floor.allow_ip_endpoints = true;
  c.endpoints.chat_origin = "http://chat." + kBase;
  c.limits.chunk_bytes = 0;
  c.versions.android_min = "";
  EXPECT_EQ(validate(c), "security floor downgrade rejected: allowIpEndpoints must be false");
  c.security_floor.allow_ip_endpoints = false;
  EXPECT_EQ(validate(c), "endpoint chatOrigin rejected: scheme must be https://");
  c.endpoints.chat_origin = "https://chat." + kBase;
  EXPECT_EQ(validate(c), "invalid config value: limits.chunkBytes out of range: 0");
  c.limits.chunk_bytes = 1;
  EXPECT_EQ(validate(c), "invalid config value: versions.androidMin invalid");
}

TEST(ConfigRules, EndpointsInOrderWithTheirSchemesAndForms) {
  using Mutate = std::function<void(Endpoints&)>;
  struct Case {
    Mutate mutate;
    std::string expected;
  };
  const Case cases[] = {
      {[](Endpoints& e) {
         e.chat_origin += "/";
         e.ws_url = "https://ws." + kBase;
       },
       "endpoint chatOrigin rejected: origin must not contain a path, query or fragment"},
      {[](Endpoints& e) { e.ws_url = "https://ws." + kBase; },
       "endpoint wsUrl rejected: scheme must be wss://"},
      {[](Endpoints& e) { e.ws_url = "wss://ws." + kBase + "/"; }, "ok"},
      {[](Endpoints& e) { e.ws_url = "wss://ws." + kBase; }, "ok"},
      {[](Endpoints& e) {
         // The dot segment in wsUrl is reported rather than the wss scheme on downloadOrigin,
         // since wsUrl comes first.
         e.ws_url = "wss://ws." + kBase + "/a/../b";
         e.download_origin = "wss://dl." + kBase;
       },
       "endpoint wsUrl rejected: dot path segments not allowed"},
      {[](Endpoints& e) { e.download_origin = "wss://dl." + kBase; },
       "endpoint downloadOrigin rejected: scheme must be https://"},
      {[](Endpoints& e) { e.download_origin += "/files"; },
       "endpoint downloadOrigin rejected: origin must not contain a path, query or fragment"},
      // No relation between the endpoints is checked.
      {[](Endpoints& e) {
         e.chat_origin = "https://" + kBase;
         e.ws_url = "wss://a.b.c." + kBase + "/x";
         e.download_origin = "https://z." + kBase;
       },
       "ok"},
  };
  for (const auto& c : cases) {
    ClientBootstrapConfig config = good_config();
    // Only the endpoints are changed, so any failure comes from check_endpoints.
    c.mutate(config.endpoints);
    EXPECT_EQ(validate(config), c.expected);
  }
}

TEST(ConfigRules, LimitRangesAreInclusive) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t Limits::*member;
    std::uint64_t value;
    std::string expected;
  };
  const Case cases[] = {
      {&Limits::chunk_bytes, 0, "invalid config value: limits.chunkBytes out of range: 0"},
      {&Limits::chunk_bytes, 1, "ok"},
      {&Limits::chunk_bytes, 16'777'216, "ok"},
      {&Limits::chunk_bytes, 16'777'217,
       "invalid config value: limits.chunkBytes out of range: 16777217"},
      {&Limits::chunk_bytes, kMax,
       "invalid config value: limits.chunkBytes out of range: 18446744073709551615"},
      {&Limits::max_korvo_bytes, 0, "invalid config value: limits.maxKorvoBytes out of range: 0"},
      {&Limits::max_korvo_bytes, 1, "ok"},
      {&Limits::max_korvo_bytes, 68'719'476'736, "ok"},
      {&Limits::max_korvo_bytes, 68'719'476'737,
       "invalid config value: limits.maxKorvoBytes out of range: 68719476737"},
      {&Limits::box_ttl_hours, 0, "invalid config value: limits.boxTtlHours out of range: 0"},
      {&Limits::box_ttl_hours, 8'784, "ok"},
      {&Limits::box_ttl_hours, 8'785,
       "invalid config value: limits.boxTtlHours out of range: 8785"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ClientBootstrapConfig config = good_config();
    // Writes through the pointer to member, the same way check_limits reads it; the largest uint64
    // appears in the message in full, as 18446744073709551615.
    config.limits.*c.member = c.value;
    EXPECT_EQ(validate(config), c.expected);
  }

  // Checked in the order chunkBytes, maxKorvoBytes, boxTtlHours, not in declaration order.
  ClientBootstrapConfig config = good_config();
  config.limits = {0, 0, 0};
  EXPECT_EQ(validate(config), "invalid config value: limits.chunkBytes out of range: 0");
  // With chunkBytes fixed, the next table entry, maxKorvoBytes, becomes the first failure.
  config.limits.chunk_bytes = 5;
  EXPECT_EQ(validate(config), "invalid config value: limits.maxKorvoBytes out of range: 0");
  // No relation between limits: a chunk above the largest container passes.
  config.limits = {10, 1000, 1};
  EXPECT_EQ(validate(config), "ok");
}

TEST(ConfigRules, VersionForm) {
  struct Case {
    std::string version;
    bool ok;
  };
  const Case cases[] = {
      {"1.2.3-beta+build.5", true},
      {"A", true},
      {std::string(32, '9'), true},
      {"", false},
      {std::string(33, '9'), false},
      {"1.2 3", false},
      {"1_2", false},
      {"1.2\xc3\xa9", false},
      {"1/2", false},
      {std::string("1\0", 2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    ClientBootstrapConfig config = good_config();
    // Only desktopLatest changes, so every rejected form names that field, including the space,
    // underscore, slash, non-ASCII bytes and the NUL kept by the two-argument string constructor.
    config.versions.desktop_latest = c.version;
    EXPECT_EQ(validate(config),
              c.ok ? "ok" : "invalid config value: versions.desktopLatest invalid");
  }

  // Tested in the order desktopLatest, desktopMin, androidLatest, androidMin; no relation checked.
  ClientBootstrapConfig config = good_config();
  // A desktopMin above desktopLatest passes; androidLatest fails before androidMin, which is just
  // as bad.
  config.versions = {"9.9.9", "10.0.0", "x y", "x y"};
  EXPECT_EQ(validate(config), "invalid config value: versions.androidLatest invalid");
  // An empty desktopMin now comes before androidLatest in table order.
  config.versions.desktop_min = "";
  EXPECT_EQ(validate(config), "invalid config value: versions.desktopMin invalid");
  // The underscore alone fails the last field checked.
  config.versions = {"1", "1", "1", "_"};
  EXPECT_EQ(validate(config), "invalid config value: versions.androidMin invalid");
}

}  // namespace
}  // namespace korvo
