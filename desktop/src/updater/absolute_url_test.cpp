#include "updater/absolute_url.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace korvo::updater
