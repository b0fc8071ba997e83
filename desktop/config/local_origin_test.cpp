#include "config/local_origin.h"

#include <gtest/gtest.h>

namespace korvo::config {
namespace {

TEST(LocalOrigin, PagesAreAddressedOnIt) {
  EXPECT_EQ(local_page_url("index.html"), "korvo://app/index.html");
  EXPECT_EQ(local_page_url("control-center.html"), "korvo://app/control-center.html");
}

TEST(LocalOrigin, OnlyExactlyThisOriginIsLocal) {
  for (const char* url : {"korvo://app/index.html", "korvo://app/control-center.html?panel=x",
                          "korvo://app", "korvo://app/", "korvo://app?x", "korvo://app#y"}) {
    EXPECT_TRUE(is_local_page_url(url)) << url;
  }
  // Each refused address differs in one way: a longer host, a port, user information, letter case,
  // no slashes, another scheme, the origin inside a path, a leading blank, or no text.
  for (const char* url :
       {"korvo://apple/index.html", "korvo://app.evil.test/", "korvo://app:1/", "korvo://app@evil/",
        "korvo://user@app/", "KORVO://app/", "korvo://APP/", "korvo:app/", "https://app/index.html",
        "https://chat.korvo.chat/korvo://app/", " korvo://app/", ""}) {
    EXPECT_FALSE(is_local_page_url(url)) << url;
  }
}

}  // namespace
}  // namespace korvo::config
