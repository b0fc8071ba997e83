#include "net/http_status.h"

#include <gtest/gtest.h>

namespace korvo::net {
namespace {

TEST(HttpStatus, RegisteredCodesCarryTheirPhrase) {
  const std::pair<int, const char*> cases[] = {
      {200, "200 OK"},
      {201, "201 Created"},
      {203, "203 Non-Authoritative Information"},
      {404, "404 Not Found"},
      {409, "409 Conflict"},
      {410, "410 Gone"},
      {413, "413 Content Too Large"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {511, "511 Network Authentication Required"},
  };
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(http_status_text(code), text);
  }
}

TEST(HttpStatus, UnregisteredCodesHaveNoPhrase) {
  for (int code : {199, 299, 418, 420, 509, 599, 600, 999}) {
    EXPECT_FALSE(http_reason_phrase(code).has_value()) << code;
  }
  EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
  EXPECT_EQ(http_status_text(418), "418 <unknown status code>");
}

}  // namespace
}  // namespace korvo::net
