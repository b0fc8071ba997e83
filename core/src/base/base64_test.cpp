/*
 * Checks both codecs against the RFC 4648 vectors and round-trips random bytes of every length
 * from 0 to 199. It also pins the exact reason text for refused input, including which fault is
 * named first when several are present. The refusal tables compare `text()` output, so changing a
 * message or the decoder's order of checks changes these expectations.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <random>

namespace korvo {
namespace {

// Turns decoded bytes back into a string so EXPECT_EQ can compare them with a case's plain text.
std::string text_of(const Bytes& bytes) { return std::string(as_text(bytes)); }

struct Rfc4648Case {
  std::string_view plain;
  std::string_view padded;
  std::string_view url;
};

// The plain texts cover each remainder of length mod 3 twice. The padded forms end in two, one or
// no "=", and the url forms are the same text without them.
constexpr Rfc4648Case kRfc4648[] = {
    {"", "", ""},
    {"f", "Zg==", "Zg"},
    {"fo", "Zm8=", "Zm8"},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
};

TEST(Base64, EncodesAndDecodesTheRfcVectors) {
  for (const auto& c : kRfc4648) {
    EXPECT_EQ(base64_encode(as_bytes(c.plain)), c.padded);
    EXPECT_EQ(base64url_encode(as_bytes(c.plain)), c.url);
    auto padded = base64_decode(c.padded);
    ASSERT_TRUE(padded) << c.padded << ": " << padded.error().text();
    EXPECT_EQ(text_of(*padded), c.plain);
    auto url = base64url_decode(c.url);
    ASSERT_TRUE(url) << c.url << ": " << url.error().text();
    EXPECT_EQ(text_of(*url), c.plain);
  }
}

// 0xFB 0xFF 0xBF splits into the six-bit values 62, 63, 62, 63, so every symbol is one of the two
// that differ between alphabets.
TEST(Base64, AlphabetsDifferOnlyInTheLastTwoSymbols) {
  const Bytes bytes = {0xFB, 0xFF, 0xBF};
  EXPECT_EQ(base64_encode(bytes), "+/+/");
  EXPECT_EQ(base64url_encode(bytes), "-_-_");
  EXPECT_EQ(*base64url_decode("-_-_"), bytes);
  EXPECT_EQ(*base64_decode("+/+/"), bytes);
}

TEST(Base64, RoundTripsEveryLengthAndByteValue) {
  // A fixed seed keeps the bytes, and so any failure, the same on every run.
  std::mt19937 rng(7);
  for (std::size_t len = 0; len < 200; ++len) {
    Bytes bytes(len);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    const std::string padded = base64_encode(bytes);
    const std::string url = base64url_encode(bytes);
    EXPECT_EQ(padded.size() % 4, 0u);
    EXPECT_EQ(url.find('='), std::string::npos);
    EXPECT_EQ(*base64_decode(padded), bytes) << len;
    EXPECT_EQ(*base64url_decode(url), bytes) << len;
  }
  // The two sizes the program relies on: a 19-byte outer header and a 32-byte key.
  EXPECT_EQ(base64_encode(Bytes(19)), "AAAAAAAAAAAAAAAAAAAAAAAAAA==");
  // 32 bytes are ten full groups (40 symbols) plus two bytes, which take three symbols unpadded:
  // 43.
  EXPECT_EQ(base64url_encode(Bytes(32)).size(), 43u);
}

struct RefusalCase {
  std::string_view input;
  std::string_view reason;
};

TEST(Base64, UrlDecoderReasons) {
  // For "AAAAA" the last character is in the alphabet, so no symbol is named and the lone last
  // symbol gives a length error of 5.
  const RefusalCase cases[] = {
      {"A", "Invalid input length: 1"},
      {"AAAAA", "Invalid input length: 5"},
      {"AAAAAAAAA", "Invalid input length: 9"},
      {"AAA!", "Invalid symbol 33, offset 3."},
      {"!AAAA", "Invalid symbol 33, offset 0."},
      // A stray last character of a 4k+1 text is named before anything earlier.
      {"!AAA!", "Invalid symbol 33, offset 4."},
      {"AAAA\n", "Invalid symbol 10, offset 4."},
      {" AAA", "Invalid symbol 32, offset 0."},
      {"A+AA", "Invalid symbol 43, offset 1."},
      {"AAAA/AAA", "Invalid symbol 47, offset 4."},
      {"\xc3\xa9"
       "AA",
       "Invalid symbol 195, offset 0."},
      // A bad symbol wins over a bad length when it comes before the last character.
      {"AA.AA", "Invalid symbol 46, offset 2."},
      {"AB", "Invalid last symbol 66, offset 1."},
      {"AAB", "Invalid last symbol 66, offset 2."},
      {"AAAAAB", "Invalid last symbol 66, offset 5."},
      {"AA==", "Invalid padding"},
      {"AAA=", "Invalid padding"},
      {"AA=", "Invalid padding"},
      {"A===", "Invalid symbol 61, offset 1."},
      {"=AAA", "Invalid symbol 61, offset 0."},
      {"AA==AAAA", "Invalid symbol 61, offset 2."},
  };
  for (const auto& c : cases) {
    auto r = base64url_decode(c.input);
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().text(), c.reason) << c.input;
  }
}

// "Zh==" fails because h is 33 (100001), whose low four bits are unused when the last group
// carries one byte.
TEST(Base64, StandardDecoderRequiresExactPaddingAndZeroLeftoverBits) {
  const RefusalCase cases[] = {
      {"Zg", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zg===", "Invalid symbol 61, offset 2."},
      {"Z===", "Invalid symbol 61, offset 1."},
      {"Zg=a", "Invalid symbol 61, offset 2."},
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zm9v\n", "Invalid symbol 10, offset 4."},
      {"Zm9v Zm9v", "Invalid symbol 32, offset 4."},
      {"-_==", "Invalid symbol 45, offset 0."},
      {"Zm9vYg==Zm9v", "Invalid symbol 61, offset 6."},
      {"Z", "Invalid input length: 1"},
  };
  for (const auto& c : cases) {
    auto r = base64_decode(c.input);
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().text(), c.reason) << c.input;
  }
}

// The error must name the earlier of the two bad symbols, at 2501, even though both sit in
// complete groups.
TEST(Base64, ReportsTheFirstBadSymbolDeepInALongText) {
  std::string text = base64url_encode(Bytes(3000, 0xA5));
  text[2501] = '+';
  text[2900] = '*';
  auto r = base64url_decode(text);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (Base64Error{Base64Error::Kind::kInvalidSymbol, '+', 2501, 0}));
}

}  // namespace
}  // namespace korvo
