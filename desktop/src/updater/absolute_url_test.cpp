#include "updater/absolute_url.h"

#include <gtest/gtest.h>

#include "net/http_url.h"

namespace korvo::updater {
namespace {

TEST(AbsoluteUrl, AcceptsAddressesWithASchemeAndTheirHost) {
  for (const char* text : {"https://korvo.test/dl/pkg.zip", "http://127.0.0.1:8080/x?y#z",
                           "HTTPS://user:pw@host", "https://[::1]:443/", "https://host:00080/",
                           "mailto:someone", "file:///tmp/x", "custom+scheme.v1-2:anything"}) {
    EXPECT_TRUE(check_absolute_url(text).has_value()) << text;
  }
}

TEST(AbsoluteUrl, RefusesWithTheParsersReason) {
  const struct {
    const char* text;
    const char* reason;
  } kCases[] = {
      {"", "relative URL without a base"},
      {"/dl/pkg.zip", "relative URL without a base"},
      {"korvo.test/pkg.zip", "relative URL without a base"},
      {"1http://host/", "relative URL without a base"},
      {"https://", "empty host"},
      {"https:///path", "empty host"},
      {"https://user@:80/", "empty host"},
      {"https://host:65536/", "invalid port number"},
      {"https://host:8o/", "invalid port number"},
      {"https://[::1/", "invalid IPv6 address"},
  };
  for (const auto& c : kCases) {
    auto checked = check_absolute_url(c.text);
    ASSERT_FALSE(checked.has_value()) << c.text;
    EXPECT_EQ(checked.error(), c.reason) << c.text;
  }
}

// An http or https package address passes exactly when the download's own parser takes it: the
// check must not offer what the install cannot ask for, nor refuse what it can.
TEST(AbsoluteUrl, HttpAddressesPassWhenTheDownloadCanRequestThem) {
  const struct {
    const char* text;
    bool fetchable;
  } kCases[] = {
      // Hosts that the HTTP client refuses to build a request for.
      {"https://a b/pkg", false},
      {"https://ex<ample.com/pkg", false},
      {"https://[zz]/", false},
      {"https://%00/", false},
      {"https://ho^st/pkg", false},
      {"https://[v1.x]/pkg", false},
      {"https://user@pw@host/pkg", false},
      {"http://ho%zzst/pkg", false},
      {"https:host/pkg", false},
      // What it takes, with whatever it writes differently, stays accepted.
      {"https://korvo.test/dl/pkg.zip", true},
      {"HTTPS://KORVO.TEST/P", true},
      {"http://127.0.0.1:8080/x?y#z", true},
      {"https://[::1]:443/", true},
      {"https://user:pw@host/pkg", true},
      {"https://host:00080/pkg", true},
      {"https://host/a b/pkg?q=c d#e f", true},
      {"https://host/\xc3\xa9.zip", true},
      {"https://b\xc3\xbc"
       "cher.de/pkg",
       true},
      {"https://xn--bcher-kva.de/pkg", true},
      {"https://%c3%a9.test/pkg", true},
      {"https://host/pkg\n", true},
  };
  for (const auto& c : kCases) {
    auto checked = check_absolute_url(c.text);
    EXPECT_EQ(checked.has_value(), c.fetchable) << c.text;
    EXPECT_EQ(net::parse_request_url(c.text).has_value(), c.fetchable) << c.text;
    if (!c.fetchable && !checked) {
      EXPECT_EQ(checked.error(), "the package address cannot be fetched") << c.text;
    }
  }
  // Schemes that the download does not speak keep the plain check of an absolute address.
  for (const char* text : {"ftp://a b/pkg", "wss://a b/", "mailto:some one"}) {
    EXPECT_TRUE(check_absolute_url(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace korvo::updater
