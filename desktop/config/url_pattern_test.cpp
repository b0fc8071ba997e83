#include "config/url_pattern.h"

#include <gtest/gtest.h>

#include "config/page_origin.h"

namespace korvo::config {
namespace {

TEST(UrlPattern, ParsesOnlyHttpsHostSlashStar) {
  for (const char* text :
       {"https://chat.korvo.chat/*", "https://*.korvo.chat/*", "https://a-b.c9.example/*"}) {
    EXPECT_TRUE(UrlPattern::parse(text)) << text;
  }
  for (const char* text : {
           "http://chat.korvo.chat/*",       // https only
           "https://chat.korvo.chat/",       // every path or nothing
           "https://chat.korvo.chat/x/*",    //
           "https://chat.korvo.chat:443/*",  // no port
           "https://Chat.korvo.chat/*",      // canonical hosts only
           "https://*/*",                    // no pattern for every host ...
           "https://*.chat/*",               // ... nor for a whole top-level domain
           "https://a.*.chat/*",             // the wildcard only as the first label
           "https://*chat.korvo.chat/*",     //
           "https://-a.korvo.chat/*",        //
           "https://a..korvo.chat/*",        //
           "https:///*",                     //
           "",
       }) {
    EXPECT_FALSE(UrlPattern::parse(text)) << text;
  }
}

TEST(PageOrigin, CanonicalFormOfTheHost) {
  struct Case {
    const char* url;
    const char* host;
  };
  for (const Case& c : {
           Case{"HTTPS://Chat.KORVO.chat/Path", "chat.korvo.chat"},
           Case{"https://chat%2Ekorvo%2Echat/", "chat.korvo.chat"},
           Case{"https://b\xC3\xBC"
                "cher.korvo.chat/",
                "xn--bcher-kva.korvo.chat"},
           Case{"https://\xEF\xBD\x83hat.korvo.chat/", "chat.korvo.chat"},  // full-width c
           Case{"https://chat.korvo.chat\xE3\x80\x82"
                "evil/",
                "chat.korvo.chat.evil"},
       }) {
    const auto origin = parse_page_origin(c.url);
    ASSERT_TRUE(origin) << c.url;
    EXPECT_EQ(origin->host, c.host) << c.url;
  }
}

TEST(PageOrigin, PortAndUserInformation) {
  EXPECT_TRUE(parse_page_origin("https://a.test:443/")->default_port);
  EXPECT_TRUE(parse_page_origin("https://a.test:0443/")->default_port);
  EXPECT_FALSE(parse_page_origin("https://a.test:80/")->default_port);
  EXPECT_TRUE(parse_page_origin("http://a.test:80/")->default_port);
  EXPECT_TRUE(parse_page_origin("https://u@a.test/")->has_userinfo);
  EXPECT_TRUE(parse_page_origin("https://:p@a.test/")->has_userinfo);
  EXPECT_FALSE(parse_page_origin("https://a.test/?u@b")->has_userinfo);
}

TEST(PageOrigin, AddressesWithoutADomainNameDoNotParse) {
  for (const char* url :
       {"korvo://app/index.html", "file:///etc/passwd", "https://[::1]/", "https://a.test./",
        "https://.a.test/", "https://xn--zz.test/", "https://evil.test\\.a.test/",
        "https://a.test\t/", " https://a.test/", "chat.korvo.chat", "https://", ""}) {
    EXPECT_FALSE(parse_page_origin(url)) << url;
  }
}

// Only the scheme and the authority make the origin. A browser reads '\' as '/' and drops blanks
// and controls up to the end of the authority; there the address is refused, so that no host is
// read other than the browser's. After it, a web view keeps '\' in the query and the fragment
// (and any path, query and fragment belongs to the same origin).
TEST(PageOrigin, OnlyTheSchemeAndTheAuthorityAreJudged) {
  struct Case {
    const char* url;
    const char* host;  // null: no origin
  };
  for (const Case& c : {
           Case{"https://chat.korvo.chat/page?q=C:\\Users\\x", "chat.korvo.chat"},
           Case{"https://chat.korvo.chat/#/search/a\\b", "chat.korvo.chat"},
           Case{"https://chat.korvo.chat/a\\b", "chat.korvo.chat"},
           Case{"https://chat.korvo.chat?q=\\", "chat.korvo.chat"},
           Case{"https://chat.korvo.chat#\\", "chat.korvo.chat"},
           Case{"https://chat.korvo.chat/a b?c\td#e\x7F", "chat.korvo.chat"},
           Case{"https://chat.korvo.chat/?@evil.test", "chat.korvo.chat"},
           Case{"https://evil.test?\\@chat.korvo.chat/", "evil.test"},
           Case{"https://evil.test#\\@chat.korvo.chat/", "evil.test"},
           Case{"https://evil.test/\\@chat.korvo.chat/", "evil.test"},
           // Before the path: refused, whatever follows.
           Case{"https://evil.test\\@chat.korvo.chat/", nullptr},
           Case{"https://chat.korvo.chat\\.evil.test/?q=\\", nullptr},
           Case{"https://chat.korvo.chat:443\\@evil.test/", nullptr},
           Case{"https:\\\\chat.korvo.chat/", nullptr},
           Case{"https:/\\chat.korvo.chat/", nullptr},
           Case{"https\\://chat.korvo.chat/", nullptr},
           Case{"https://chat.korvo.chat\t.evil.test/", nullptr},
           Case{"https://chat.korvo.chat\n/", nullptr},
           Case{"https://chat.korvo\x7F.chat/", nullptr},
           Case{"https://chat.korvo.chat./?q=\\", nullptr},
           Case{"\x01https://chat.korvo.chat/", nullptr},
           Case{"/chat.korvo.chat:443/", nullptr},
       }) {
    const auto origin = parse_page_origin(c.url);
    if (c.host == nullptr) {
      EXPECT_FALSE(origin) << c.url;
    } else {
      ASSERT_TRUE(origin) << c.url;
      EXPECT_EQ(origin->host, c.host) << c.url;
      EXPECT_TRUE(origin->default_port && !origin->has_userinfo) << c.url;
    }
  }
}

}  // namespace
}  // namespace korvo::config
