/*
 * Checks that parse_request_url refuses addresses that are not absolute http(s) ones, and checks
 * the written form and origin it produces, including for an escaped control byte in the host.
 */
#include "net/http_url.h"

#include <gtest/gtest.h>

namespace korvo::net {
namespace {

TEST(RequestUrl, RefusesWhatIsNoAbsoluteHttpAddress) {
  // No scheme is an error, never an http guess; other schemes and missing hosts likewise.
  for (const char* text :
       {"", "/", "   ", "127.0.0.1:8080/x", "localhost:8080", "example.com/a", "ftp://example.com/",
        "file:///etc/passwd", "http://", "https://:443/", "mailto:someone@example.com"}) {
    auto url = parse_request_url(text);
    // Every refusal, whatever its cause, reads only "builder error", so the detail passed to
    // builder_error never shows in text().
    ASSERT_FALSE(url.has_value()) << text;
    EXPECT_EQ(url.error().kind, HttpErrorKind::kBuilder) << text;
    EXPECT_EQ(url.error().text(), "builder error") << text;
  }
}

TEST(RequestUrl, WritesOneFormAndKeysThePoolByOrigin) {
  struct Case {
    const char* text;
    const char* url;
    const char* origin;
  };
  // In these cases the written form keeps the host's case and leaves out the default port, while
  // the origin lower-cases the host and adds 80 or 443. The cases also cover trimming, dropping
  // tabs and escaping blanks and non-ASCII bytes.
  const Case cases[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"https://Example.COM/a", "https://Example.COM/a", "https://example.com:443"},
      {"HTTP://h/x", "http://h/x", "http://h:80"},
      {"  http://h/x\n", "http://h/x", "http://h:80"},
      {"http://h/a b?c d", "http://h/a%20b?c%20d", "http://h:80"},
      {"http://h/\xc3\xa9", "http://h/%c3%a9", "http://h:80"},
      {"http://h/a\tb", "http://h/ab", "http://h:80"},
      // A box identifier is put in unescaped: "/" adds segments, "?" and "#" start a query or
      // a fragment.
      {"http://h/api/box/a/b/manifest", "http://h/api/box/a/b/manifest", "http://h:80"},
      {"http://h/api/box/a?b/manifest", "http://h/api/box/a?b/manifest", "http://h:80"},
      {"http://h/api/box/a#b/manifest", "http://h/api/box/a#b/manifest", "http://h:80"},
      {"http://[::1]:99/x", "http://[::1]:99/x", "http://[::1]:99"},
  };
  for (const auto& c : cases) {
    auto url = parse_request_url(c.text);
    ASSERT_TRUE(url.has_value()) << c.text;
    EXPECT_EQ(url->url, c.url) << c.text;
    EXPECT_EQ(url->origin, c.origin) << c.text;
  }
}

TEST(RequestUrl, AnEscapedControlCharacterInTheHostIsABuilderError) {
  // An escaped DEL, 0x01 or line feed in the host must fail rather than come back as an address.
  // url->url is streamed only when the assertion fails, that is, when a value is present.
  for (const char* text : {"http://b%7fc/", "https://a%01b/x", "http://h%0a.example/"}) {
    auto url = parse_request_url(text);
    ASSERT_FALSE(url.has_value()) << text << " -> " << url->url;
    EXPECT_EQ(url.error().text(), "builder error") << text;
  }
}

}  // namespace
}  // namespace korvo::net
