/*
 * Tests validate_endpoint_url rule by rule and is_ipv4_literal_host case by case. The check helper
 * validates under the fixed name chatOrigin, asserts that any refusal is EndpointRejected with
 * that name in detail, and returns the reason. run feeds a table of URL, scheme, origin flag and
 * expected reason through check. The groups follow the checking order, and one test pairs rules so
 * that each text breaks two and the earlier one must win.
 */
#include "bootstrap/endpoint_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "bootstrap/service_identity.h"

namespace korvo {
namespace {

// A std::string copy of the base domain, so URLs can be built with +.
const std::string kBase(kBaseDomain);

// The reason text of a refusal, or "ok".
std::string check(const std::string& url, std::string_view scheme = "https",
                  bool origin_only = true) {
  // The name is fixed, so every refusal must carry chatOrigin in detail, whatever the scheme or
  // flag.
  auto result = validate_endpoint_url("chatOrigin", url, scheme, origin_only);
  if (result) return "ok";
  EXPECT_EQ(result.error().kind, BootstrapErrorKind::EndpointRejected);
  EXPECT_EQ(result.error().detail, "chatOrigin");
  // Returns only the reason, so the tables compare against the bare rule text without the endpoint
  // prefix.
  return result.error().reason;
}

// The WebSocket form: wss scheme, with a path allowed after the host.
std::string check_ws(const std::string& url) { return check(url, "wss", false); }

struct Case {
  std::string url;
  std::string scheme;
  bool origin_only;
  std::string expected;  // reason text, or "ok"
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Names the URL in any failure, since many cases share one expectation.
    SCOPED_TRACE(c.url);
    EXPECT_EQ(check(c.url, c.scheme, c.origin_only), c.expected);
  }
}

TEST(EndpointRules, AcceptsTheServiceHosts) {
  // localhost. under the base domain passes because the localhost rule looks only at the whole
  // host and its ending; "..." is not a dot segment, and the empty segments from // are allowed.
  run({
      {"https://" + kBase, "https", true, "ok"},
      {"https://chat." + kBase, "https", true, "ok"},
      {"https://a-b.c1." + kBase, "https", true, "ok"},
      {"https://localhost." + kBase, "https", true, "ok"},
      {"wss://ws." + kBase, "wss", false, "ok"},
      {"wss://ws." + kBase + "/", "wss", false, "ok"},
      {"wss://ws." + kBase + "/socket/v1", "wss", false, "ok"},
      {"wss://ws." + kBase + "/.../x", "wss", false, "ok"},
      {"wss://ws." + kBase + "/a//b/", "wss", false, "ok"},
  });
}

TEST(EndpointRules, WholeTextRules) {
  const std::string host = "wss://ws." + kBase + "/";
  // Pads the path with a's until the whole text is exactly the 2048-byte cap.
  const std::string exactly_2048 = host + std::string(2048 - host.size(), 'a');
  ASSERT_EQ(exactly_2048.size(), 2048u);
  EXPECT_EQ(check_ws(exactly_2048), "ok");
  EXPECT_EQ(check_ws(exactly_2048 + "a"), "empty or too long");
  // Default arguments: https, origin only.
  EXPECT_EQ(check(""), "empty or too long");

  run({
      {"https://chat." + kBase + " ", "https", true, "non-ASCII, whitespace or control characters"},
      {"https://ch\tat." + kBase, "https", true, "non-ASCII, whitespace or control characters"},
      {"https://ch\x7f"
       "at." +
           kBase,
       "https", true, "non-ASCII, whitespace or control characters"},
      {"https://ch\xc3\xa9t." + kBase, "https", true,
       "non-ASCII, whitespace or control characters"},
      {"https://chat." + kBase + "\\", "https", true, "backslash not allowed"},
      // A backslash is found before a bad scheme is.
      {"http:\\\\chat." + kBase, "https", true, "backslash not allowed"},
  });
}

TEST(EndpointRules, SchemeIsExactAndCaseSensitive) {
  // Only the exact lower-case scheme followed by :// passes; the other endpoint kind's scheme
  // fails too.
  run({
      {"HTTPS://chat." + kBase, "https", true, "scheme must be https://"},
      {"http://chat." + kBase, "https", true, "scheme must be https://"},
      {"https:/chat." + kBase, "https", true, "scheme must be https://"},
      {"httpss://chat." + kBase, "https", true, "scheme must be https://"},
      {"wss://chat." + kBase, "https", true, "scheme must be https://"},
      {"https://ws." + kBase, "wss", false, "scheme must be wss://"},
      {"ws://ws." + kBase, "wss", false, "scheme must be wss://"},
  });
}

TEST(EndpointRules, AuthorityRulesInOrder) {
  run({
      {"https://", "https", true, "missing host"},
      {"https:///path", "https", true, "missing host"},
      {"wss://?x", "wss", false, "missing host"},
      {"https://#", "https", true, "missing host"},
      {"https://user@chat." + kBase, "https", true, "userinfo not allowed"},
      // User name and port: the user name is reported.
      {"https://user:pw@chat." + kBase + ":443", "https", true, "userinfo not allowed"},
      {"https://[::1]", "https", true, "IPv6 literal not allowed"},
      {"https://]chat." + kBase, "https", true, "IPv6 literal not allowed"},
      {"https://a:b:c", "https", true, "IPv6 literal not allowed"},
      {"https://chat." + kBase + ":443", "https", true, "explicit port not allowed"},
      {"https://chat." + kBase + ":", "https", true, "explicit port not allowed"},
      // A colon after the authority is part of the path, not a port.
      {"wss://ws." + kBase + "/a:b", "wss", false, "ok"},
      {"https://chat%2e" + kBase, "https", true, "percent-encoded host not allowed"},
  });
}

TEST(EndpointRules, HostRulesInOrder) {
  // Upper case is refused before the IPv4 test, so 0X7F000001 reports case; chat.0x counts as a
  // literal because its last piece is 0x with no digits after.
  run({
      {"https://Chat." + kBase, "https", true, "host must be lowercase"},
      // Upper case is reported before the rules it would also break.
      {"https://LOCALHOST", "https", true, "host must be lowercase"},
      {"https://0X7F000001", "https", true, "host must be lowercase"},
      {"https://127.0.0.1", "https", true,
       "IPv4 literal (incl. decimal/octal/hex forms) not allowed"},
      {"https://127.0.0.1.", "https", true,
       "IPv4 literal (incl. decimal/octal/hex forms) not allowed"},
      {"https://2130706433", "https", true,
       "IPv4 literal (incl. decimal/octal/hex forms) not allowed"},
      {"https://0x7f000001", "https", true,
       "IPv4 literal (incl. decimal/octal/hex forms) not allowed"},
      {"https://chat.0x", "https", true,
       "IPv4 literal (incl. decimal/octal/hex forms) not allowed"},
      {"https://chat." + kBase + ".", "https", true, "trailing-dot host not allowed"},
      {"https://localhost", "https", true, "localhost not allowed"},
      {"https://chat.localhost", "https", true, "localhost not allowed"},
  });
}

TEST(EndpointRules, HostLengthAndLabels) {
  // 254 bytes: three labels of 63, one filling up, then the base domain.
  const std::string label63(63, 'a');
  // Three 63-byte labels with their dots take 192 bytes; the b label fills the rest so that, with
  // its dot and the base domain, the host is 254 bytes.
  std::string long_host = label63 + "." + label63 + "." + label63 + ".";
  long_host += std::string(254 - long_host.size() - kBase.size() - 1, 'b') + "." + kBase;
  ASSERT_EQ(long_host.size(), 254u);
  EXPECT_EQ(check("https://" + long_host), "host too long");
  // Dropping one a from the first label gives 253 bytes, exactly at the cap.
  EXPECT_EQ(check("https://" + long_host.substr(1)), "ok");  // 253 bytes

  // Each host breaks label form once: 64 bytes, a leading hyphen, a trailing hyphen, an
  // underscore, an empty label between dots, an empty first label and a label that is only a
  // hyphen.
  for (const std::string& host : {std::string(64, 'a') + "." + kBase, "-a." + kBase, "a-." + kBase,
                                  "a_b." + kBase, "a..b." + kBase, "." + kBase, "a.-." + kBase}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(check("https://" + host), "invalid host label in " + host);
  }
  EXPECT_EQ(check("https://" + label63 + "." + kBase), "ok");
  EXPECT_EQ(check("https://xn--bcher-kva." + kBase), "IDN/punycode labels not allowed");
  // Labels are checked left to right, each for its form and then its prefix.
  EXPECT_EQ(check("https://a_b.xn--abc." + kBase), "invalid host label in a_b.xn--abc." + kBase);
  // The xn-- label is fully checked before the later bad label is reached.
  EXPECT_EQ(check("https://xn--abc.a_b." + kBase), "IDN/punycode labels not allowed");
}

TEST(EndpointRules, HostMustBeTheBaseDomainOrUnderIt) {
  // The first two hosts sit next to the base domain yet fail: one lacks the dot before it, the
  // other adds a suffix after it.
  const std::string outside = " is outside " + kBase + " / *." + kBase;
  run({
      {"https://evil" + kBase, "https", true, "host evil" + kBase + outside},
      {"https://" + kBase + ".evil.org", "https", true, "host " + kBase + ".evil.org" + outside},
      {"https://example.org", "https", true, "host example.org" + outside},
  });
}

TEST(EndpointRules, WhatFollowsTheHost) {
  const std::string ws = "wss://ws." + kBase;
  // Origins refuse anything after the host; the WebSocket address allows a path but refuses ?, #,
  // % and . or .. segments, including a trailing . and a .. before a final slash.
  run({
      {"https://chat." + kBase + "/", "https", true,
       "origin must not contain a path, query or fragment"},
      {"https://chat." + kBase + "/app", "https", true,
       "origin must not contain a path, query or fragment"},
      {"https://chat." + kBase + "?q", "https", true,
       "origin must not contain a path, query or fragment"},
      {"https://chat." + kBase + "#f", "https", true,
       "origin must not contain a path, query or fragment"},
      {ws + "?x", "wss", false, "query, fragment, and percent-encoding not allowed"},
      {ws + "/a?b", "wss", false, "query, fragment, and percent-encoding not allowed"},
      {ws + "/a#b", "wss", false, "query, fragment, and percent-encoding not allowed"},
      {ws + "/a%20b", "wss", false, "query, fragment, and percent-encoding not allowed"},
      {ws + "/./x", "wss", false, "dot path segments not allowed"},
      {ws + "/../x", "wss", false, "dot path segments not allowed"},
      {ws + "/a/.", "wss", false, "dot path segments not allowed"},
      {ws + "/a/../", "wss", false, "dot path segments not allowed"},
  });
}

// Each text breaks two rules; the earlier one in checking order is the one reported.
TEST(EndpointRules, EarlierRuleWinsOverALaterOne) {
  const std::string ws = "wss://ws." + kBase;
  // Labels of 63, 63, 63 and 52 bytes with their dots, plus .localhost, make 254 bytes, above the
  // host cap, but localhost is tested first.
  const std::string host254 = std::string(63, 'a') + "." + std::string(63, 'a') + "." +
                              std::string(63, 'a') + "." + std::string(52, 'a') + ".localhost";
  ASSERT_EQ(host254.size(), 254u);
  run({
      // length / characters
      {"https://chat." + kBase + " " + std::string(2048, 'a'), "https", true, "empty or too long"},
      // characters / backslash
      {"https://ch at\\." + kBase, "https", true, "non-ASCII, whitespace or control characters"},
      // port / percent
      {"https://chat%2e" + kBase + ":443", "https", true, "explicit port not allowed"},
      // brackets / one colon
      {"https://]chat." + kBase + ":443", "https", true, "IPv6 literal not allowed"},
      // percent / upper case
      {"https://Chat%2e" + kBase, "https", true, "percent-encoded host not allowed"},
      // trailing dot / labels
      {"https://a..b." + kBase + ".", "https", true, "trailing-dot host not allowed"},
      // localhost / length
      {"https://" + host254, "https", true, "localhost not allowed"},
      // length / labels
      {"https://a_b" + std::string(250, 'a') + "." + kBase, "https", true, "host too long"},
      // labels / base domain
      {"https://a_b.example.org", "https", true, "invalid host label in a_b.example.org"},
      // base domain / path
      {"https://example.org/app", "https", true,
       "host example.org is outside " + kBase + " / *." + kBase},
      // query / dot segment
      {ws + "/./x?q", "wss", false, "query, fragment, and percent-encoding not allowed"},
  });
}

TEST(EndpointRules, ErrorCarriesTheEndpointNameAndFullText) {
  // Uses a different name from the one in check, so the text shows the given endpoint name;
  // bootstrap_error_text puts the name and then the reason after "endpoint".
  auto result = validate_endpoint_url("wsUrl", "wss://ws." + kBase + "/?q", "wss", false);
  ASSERT_FALSE(result);
  EXPECT_EQ(bootstrap_error_text(result.error()),
            "endpoint wsUrl rejected: query, fragment, and percent-encoding not allowed");
}

TEST(Ipv4LiteralHost, EndsInANumber) {
  struct Case {
    const char* host;
    bool literal;
  };
  // "0300.0250.1.1" counts because only the last piece is examined; "1e5" and "x0" fail as not all
  // digits, and "0x.a" ends in a.
  const Case cases[] = {
      {"1.2.3.4", true},  {"1.2.3.4.", true}, {"10", true},         {"0300.0250.1.1", true},
      {"0x", true},       {"0X", true},       {"0x7F000001", true}, {"0Xabcdef", true},
      {"a.b.0x", true},   {"chat.1", true},   {"0x1g", false},      {"a.b.c", false},
      {"1.2.3.a", false}, {"", false},        {".", false},         {"1.2.3.4..", false},
      {"1e5", false},     {"x0", false},      {"0x.a", false},      {"a.0xffffffffff", true},
  };
  for (const auto& c : cases) {
    // The streamed host names the failing case.
    EXPECT_EQ(is_ipv4_literal_host(c.host), c.literal) << c.host;
  }
}

}  // namespace
}  // namespace korvo
