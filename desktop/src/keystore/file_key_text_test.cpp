/*
 * Checks that parse_key_b64url accepts exactly a 43-character base64url key with white space
 * around it. Everything else gets either the invalid-text error or the wrong-length error.
 */
#include "keystore/file_key_text.h"

#include <gtest/gtest.h>

#include <string>

#include "base/base64.h"

namespace korvo::keystore {
namespace {

// Thirty-two bytes of i*7+1 (1, 8, 15, ...), which encode to 43 characters without padding.
std::string key_text() {
  Bytes bytes(32);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return base64url_encode(bytes);
}

TEST(ParseKeyTest, AcceptsTheKeyTextWithWhiteSpaceAround) {
  const std::string text = key_text();
  ASSERT_EQ(text.size(), 43u);
  for (const std::string& input :
       {text, "  " + text + "  ", text + "\r\n", "\t" + text + "\xE2\x80\x83" /* em space */}) {
    auto key = parse_key_b64url(input);
    ASSERT_TRUE(key) << input;
    EXPECT_EQ(base64url_encode(key->bytes()), text);
  }
}

TEST(ParseKeyTest, RefusesWhatIsNotExactlyAKeyText) {
  const std::string text = key_text();
  const std::string invalid = "invalid base64url key";
  const std::string length = "fileKey must be exactly 32 bytes";
  std::string standard_alphabet = text;
  standard_alphabet[5] = '+';
  std::string slash = text;
  slash[6] = '/';
  // 43 characters whose last one carries non-zero unused bits: 'A' -> 'B'.
  std::string dirty_tail = base64url_encode(Bytes(32, 0));
  dirty_tail.back() = 'B';
  struct Case {
    std::string input;
    const std::string& error;
  };
  // Empty or all-space input trims to nothing, which decodes to zero bytes and so gives the length
  // error rather than the text error. White space inside the text is not trimmed and fails
  // decoding.
  const Case cases[] = {
      {text + "=", invalid},
      {standard_alphabet, invalid},
      {slash, invalid},
      {text.substr(0, 41), invalid},  // one symbol left in the last group
      {dirty_tail, invalid},
      {"", length},
      {"   ", length},
      {base64url_encode(Bytes(31, 1)), length},  // 42 characters
      {base64url_encode(Bytes(33, 1)), length},
      {text.substr(0, 20) + " " + text.substr(20), invalid},  // white space inside
  };
  for (const Case& c : cases) {
    auto key = parse_key_b64url(c.input);
    ASSERT_FALSE(key) << c.input;
    EXPECT_EQ(key.error(), c.error) << c.input;
  }
}

}  // namespace
}  // namespace korvo::keystore
