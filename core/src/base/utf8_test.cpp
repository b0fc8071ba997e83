#include "base/utf8.h"

#include <gtest/gtest.h>

namespace korvo {
namespace {

TEST(Utf8, ValidationRejectsOverlongsSurrogatesAndOutOfRange) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"Ti\xe1\xba\xbfng Vi\xe1\xbb\x87t", true},
      {"\xf0\x9f\x94\x92", true},
      {"\xc0\xaf", false},          // overlong "/"
      {"\xe0\x80\xaf", false},      // overlong
      {"\xed\xa0\x80", false},      // surrogate U+D800
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xe2\x82", false},          // truncated
      {"\x80", false},              // lone continuation
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, LossyReplacesEachMaximalIllFormedSubpart) {
  EXPECT_EQ(to_utf8_lossy("a\xff"
                          "b"),
            "a\xef\xbf\xbd"
            "b");
  // A truncated three-byte sequence is one replacement, not two.
  EXPECT_EQ(to_utf8_lossy("\xe2\x82z"), "\xef\xbf\xbdz");
  EXPECT_EQ(to_utf8_lossy("ok"), "ok");
}

TEST(Utf8, TrimsEveryUnicodeWhiteSpaceCharacter) {
  EXPECT_EQ(trim_white_space(" \t\n\v\f\r\xc2\x85\xc2\xa0\xe3\x80\x80key\xe2\x80\xa8\xe2\x80\xaf "),
            "key");
  // Zero-width space (U+200B) is not White_Space.
  EXPECT_EQ(trim_white_space("\xe2\x80\x8bkey"), "\xe2\x80\x8bkey");
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space_end(" a "), " a");
  EXPECT_EQ(trim_white_space_start(" a "), "a ");
}

TEST(Utf8, TrimsByAPredicateAndStopsAtBytesThatAreNotUtf8) {
  const auto dot_or_space = [](char32_t cp) { return cp == '.' || is_unicode_white_space(cp); };
  EXPECT_EQ(trim_start_if(". .\xe3\x80\x80"
                          "a. b. ",
                          dot_or_space),
            "a. b. ");
  EXPECT_EQ(trim_end_if(". a. b.\xc2\xa0 .", dot_or_space), ". a. b");
  // A stray byte is kept and shields what lies behind it; a character cut short is not trimmed.
  EXPECT_EQ(trim_start_if(" \xff .a", dot_or_space), "\xff .a");
  EXPECT_EQ(trim_end_if("a. \x80. ", dot_or_space), "a. \x80");
  EXPECT_EQ(trim_end_if("a \xe3\x80", dot_or_space), "a \xe3\x80");
  EXPECT_EQ(trim_end_if("\x80\x80\x80\x80 ", dot_or_space), "\x80\x80\x80\x80");
}

}  // namespace
}  // namespace korvo
