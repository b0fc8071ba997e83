/*
 * Checks decode_b64url_exact on a 32-byte key surrounded by mixed white space, and on a table of
 * failures whose detail texts must match exactly, in the order the function tests them.
 */
#include "bootstrap/b64url_exact.h"

#include <gtest/gtest.h>

#include "base/base64.h"

namespace korvo {
namespace {

// The detail of a failure, or "ok:{length}" on success.
std::string decode(std::string_view text, std::size_t length) {
  auto result = decode_b64url_exact(text, length);
  return result ? "ok:" + std::to_string(result->size()) : result.error();
}

TEST(DecodeB64urlExact, TrimsUnicodeWhiteSpaceAndDecodesExactly) {
  Bytes key(32);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 250);
  const std::string text = base64url_encode(key);
  // 32 bytes are 256 bits; at 6 bits per character that takes 43 characters with 2 spare bits, and
  // no padding.
  ASSERT_EQ(text.size(), 43u);
  auto decoded = decode_b64url_exact(" \t\n" + text + "\r\n\xe2\x80\x83", 32);  // U+2003 EM SPACE
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, key);
}

TEST(DecodeB64urlExact, FailureDetailsInOrder) {
  const std::string key43(43, 'A');
  struct Case {
    std::string text;
    std::size_t length;
    std::string detail;
  };
  // 42 characters carry 252 bits, which is 31 bytes, and 44 carry 264 bits, which is 33 bytes.
  // "AQ" carries 12 bits: the byte 1 followed by four zero bits. In "AF" those four bits are not
  // zero, which gives the last-symbol fault.
  const Case cases[] = {
      {"", 32, "empty"},
      {" \n\t\xc2\xa0", 32, "empty"},  // only white space, NO-BREAK SPACE included
      {key43 + "=", 32, "base64url padding '=' not allowed"},
      // "=" is looked for before any other fault.
      {"+=", 32, "base64url padding '=' not allowed"},
      {"AB+D", 3, "bad base64url: Invalid symbol 43, offset 2."},
      {"  AB/D", 3, "bad base64url: Invalid symbol 47, offset 2."},  // offset in the trimmed text
      {"AB D", 3, "bad base64url: Invalid symbol 32, offset 2."},
      {"ABCDE", 3, "bad base64url: Invalid input length: 5"},
      {"AQ", 1, "ok:1"},
      {"AF", 1, "bad base64url: Invalid last symbol 70, offset 1."},
      {key43, 32, "ok:32"},
      {key43 + "A", 32, "expected 32 bytes, got 33"},
      {std::string(42, 'A'), 32, "expected 32 bytes, got 31"},
      {std::string(86, 'A'), 64, "ok:64"},
      {std::string(86, 'A'), 32, "expected 32 bytes, got 64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode(c.text, c.length), c.detail);
  }
}

}  // namespace
}  // namespace korvo
