/*
 * Pins every text of the message catalogue: each syntax message, the filled-in templates, the
 * found texts of scalars, the quoting and escaping of strings, and the plain decimal form of
 * doubles, including edge values.
 */
#include "json/json_messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace korvo::json {
namespace {

TEST(JsonMessagesTest, SyntaxTexts) {
  struct Case {
    JsonSyntax syntax;
    const char* text;
  };
  // One case per enumerator, so changing any text fails here.
  const Case cases[] = {
      {JsonSyntax::kEofWhileParsingList, "EOF while parsing a list"},
      {JsonSyntax::kEofWhileParsingObject, "EOF while parsing an object"},
      {JsonSyntax::kEofWhileParsingString, "EOF while parsing a string"},
      {JsonSyntax::kEofWhileParsingValue, "EOF while parsing a value"},
      {JsonSyntax::kExpectedColon, "expected `:`"},
      {JsonSyntax::kExpectedListCommaOrEnd, "expected `,` or `]`"},
      {JsonSyntax::kExpectedObjectCommaOrEnd, "expected `,` or `}`"},
      {JsonSyntax::kExpectedSomeIdent, "expected ident"},
      {JsonSyntax::kExpectedSomeValue, "expected value"},
      {JsonSyntax::kInvalidEscape, "invalid escape"},
      {JsonSyntax::kInvalidNumber, "invalid number"},
      {JsonSyntax::kNumberOutOfRange, "number out of range"},
      {JsonSyntax::kInvalidUnicodeCodePoint, "invalid unicode code point"},
      {JsonSyntax::kControlCharacterWhileParsingString,
       "control character (\\u0000-\\u001F) found while parsing a string"},
      {JsonSyntax::kKeyMustBeAString, "key must be a string"},
      {JsonSyntax::kLoneLeadingSurrogateInHexEscape, "lone leading surrogate in hex escape"},
      {JsonSyntax::kTrailingComma, "trailing comma"},
      {JsonSyntax::kTrailingCharacters, "trailing characters"},
      {JsonSyntax::kUnexpectedEndOfHexEscape, "unexpected end of hex escape"},
      {JsonSyntax::kRecursionLimitExceeded, "recursion limit exceeded"},
  };
  for (const Case& c : cases) EXPECT_EQ(syntax_message(c.syntax), c.text);
}

TEST(JsonMessagesTest, Templates) {
  EXPECT_EQ(missing_field_message("alg"), "missing field `alg`");
  EXPECT_EQ(duplicate_field_message("issuedAt"), "duplicate field `issuedAt`");
  EXPECT_EQ(invalid_type_message("null", kExpectMap), "invalid type: null, expected a map");
  EXPECT_EQ(invalid_value_message(found_signed(-1), kExpectU64),
            "invalid value: integer `-1`, expected u64");
  // Message functions nest: the expected part of one can be the output of another.
  EXPECT_EQ(invalid_length_message(3, record_length_text("ClientBootstrapConfig", 6)),
            "invalid length 3, expected struct ClientBootstrapConfig with 6 elements");
  EXPECT_EQ(record_kind_text("Endpoints"), "struct Endpoints");
}

TEST(JsonMessagesTest, FoundScalars) {
  EXPECT_EQ(found_bool(true), "boolean `true`");
  EXPECT_EQ(found_bool(false), "boolean `false`");
  // The extremes of both integer types print in full.
  EXPECT_EQ(found_unsigned(18446744073709551615u), "integer `18446744073709551615`");
  EXPECT_EQ(found_signed(std::numeric_limits<std::int64_t>::min()),
            "integer `-9223372036854775808`");
  EXPECT_EQ(found_float(1.0), "floating point `1.0`");
}

TEST(JsonMessagesTest, FoundStringQuotesAndEscapes) {
  struct Case {
    std::string text;
    const char* shown;
  };
  // "true" still shows as a quoted string. The length argument keeps the NUL byte that a bare
  // literal would drop. ASCII controls and DEL use the braced lowercase unpadded hex form, and
  // backspace and form feed get no short escape. Apostrophe and slash print as they are. The
  // multibyte sequences outside the escape table are copied byte for byte. Each of the last seven
  // cases pins a code point at or above 0x80 that the table must contain.
  const Case cases[] = {
      {"true", R"(string "true")"},
      {"", R"(string "")"},
      {"a\"b\\c", R"(string "a\"b\\c")"},
      {"\n\r\t", R"(string "\n\r\t")"},
      {std::string("\0", 1), R"(string "\0")"},
      {"\x01\x1f\x7f", R"(string "\u{1}\u{1f}\u{7f}")"},
      {"\b\f", R"(string "\u{8}\u{c}")"},
      {"it's /", R"(string "it's /")"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "string \"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"\xc2\x85", R"(string "\u{85}")"},              // a C1 control
      {"\xc2\xa0", R"(string "\u{a0}")"},              // no-break space
      {"e\xcc\x81", R"(string "e\u{301}")"},           // combining acute accent
      {"\xe2\x80\x8b", R"(string "\u{200b}")"},        // zero width space
      {"\xef\xbb\xbf", R"(string "\u{feff}")"},        // byte order mark
      {"\xee\x80\x80", R"(string "\u{e000}")"},        // private use
      {"\xf4\x8f\xbf\xbf", R"(string "\u{10ffff}")"},  // not a character
  };
  for (const Case& c : cases) EXPECT_EQ(found_string(c.text), c.shown) << c.text;
}

TEST(JsonMessagesTest, FloatsShortestWithDecimalPoint) {
  struct Case {
    double value;
    std::string text;
  };
  // -0.0 keeps its sign. 2^64 and the value just below -2^63 keep only their shortest round-trip
  // digits, padded with zeros, then ".0". 1.5e300 is digits 15 with exponent 300, so 299 zeros
  // follow. 5e-324, the smallest positive double, gets 323 zeros after the point. The largest
  // double has 17 digits and exponent 308, so 292 zeros follow.
  const Case cases[] = {
      {1.0, "1.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {0.5, "0.5"},
      {-2.25, "-2.25"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {1e-7, "0.0000001"},
      {100.0, "100.0"},
      {18446744073709551616.0, "18446744073709552000.0"},
      {-9223372036854775809.0, "-9223372036854776000.0"},
      {1.5e300, "15" + std::string(299, '0') + ".0"},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0') + ".0"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_float(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace korvo::json
