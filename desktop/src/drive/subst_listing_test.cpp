/*
 * Tests the Unicode lower-casing and the reading of a mapping listing with tables of inputs. The
 * inputs cover line endings, case differences, substring matches and bytes that are not UTF-8.
 */
#include "drive/subst_listing.h"

#include <gtest/gtest.h>

namespace korvo::drive {
namespace {

// The inputs are plain ASCII, letters beyond ASCII, the one character that lowers to two, and text
// with nothing to lower, all passed through to_lower_text.
TEST(ToLowerTextTest, LowersUnicodeLetters) {
  EXPECT_EQ(to_lower_text("KorvoDrive"), "korvodrive");
  EXPECT_EQ(to_lower_text("\xC3\x84SA \xCE\xA3\xCE\x9F\xCE\xA6"),
            "\xC3\xA4sa \xCF\x83\xCE\xBF\xCF\x86");
  EXPECT_EQ(to_lower_text("NG\xC6\xAF\xE1\xBB\x9CI"), "ng\xC6\xB0\xE1\xBB\x9Di");  // NGƯỜI
  EXPECT_EQ(to_lower_text("\xC4\xB0"), "i\xCC\x87");                               // İ
  EXPECT_EQ(to_lower_text("\xE2\x9C\x93 1:\\"), "\xE2\x9C\x93 1:\\");
}

// Each case is named after its shape. A line that contains root is still skipped unless its first
// character is an ASCII letter, and that letter comes back upper-cased.
TEST(LetterInListingTest, FindsTheFirstLineThatMapsTheRoot) {
  const std::string root = "/home/Lan/.local/share/KorvoChat/KorvoDrive";
  struct Case {
    const char* name;
    std::string listing;
    std::optional<char> letter;
  };
  const Case cases[] = {
      {"plain", "S:\\: => " + root + "\n", 'S'},
      {"no final line break", "T:\\: => " + root, 'T'},
      {"carriage returns", "D:\\: => /srv\r\nM:\\: => " + root + "\r\n", 'M'},
      {"case of the path differs", "S:\\: => /HOME/lan/.LOCAL/share/korvochat/KORVODRIVE\n", 'S'},
      {"lower-case letter", "s:\\: => " + root + "\n", 'S'},
      {"longer folder first", "R:\\: => " + root + "2\nS:\\: => " + root + "\n", 'R'},
      {"line not starting with a letter",
       "  => " + root + "\n1:\\: => " + root + "\nV:\\: => " + root, 'V'},
      {"other folders only", "S:\\: => /srv\nT:\\: => /home/Lan\n", std::nullopt},
      {"nothing mapped", "", std::nullopt},
      {"blank lines", "\n\r\n\n", std::nullopt},
      {"invalid bytes elsewhere", "\xFF\xFE\nU:\\: => " + root + " \xC0\n", 'U'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(letter_in_listing(c.listing, root), c.letter) << c.name;
  }
}

// Both the listing line and the root are lowered before they are compared, so a root in mixed case
// beyond ASCII matches its upper-case form.
TEST(LetterInListingTest, NonAsciiRootsMatchCaseInsensitively) {
  const std::string root = "/home/\xC3\x84sa/Ng\xC6\xB0\xE1\xBB\x9Di d\xC3\xB9ng/KorvoDrive";
  const std::string upper = "/HOME/\xC3\x84SA/NG\xC6\xAF\xE1\xBB\x9CI D\xC3\x99NG/KORVODRIVE";
  EXPECT_EQ(letter_in_listing("W:\\: => " + upper + "\n", root), 'W');
  // A path with bytes that are not UTF-8 is compared in its replaced form on both sides.
  EXPECT_EQ(letter_in_listing("X:\\: => /data/\xFF/KorvoDrive\n", "/data/\xFF/KorvoDrive"), 'X');
}

}  // namespace
}  // namespace korvo::drive
