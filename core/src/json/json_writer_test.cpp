/*
 * Checks the writer against its documented output. Every ASCII byte's escape is compared with a
 * table built independently. Valid non-ASCII bytes must pass through unchanged and ill-formed ones
 * become U+FFFD. The exact compact layout of nested containers built by chaining is checked.
 * Parsed values must survive writing and reparsing, numbers keep their source form, and non-finite
 * numbers made in code become null.
 */
#include "json/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json/json_value.h"

namespace korvo::json {
namespace {

TEST(JsonWriterTest, EscapesEveryAsciiCharacterAsSpecified) {
  // Each byte is tested alone, and the streamed c names the failing code.
  for (int c = 0; c < 0x80; ++c) {
    std::string expected;
    switch (c) {
      case '"':
        expected = "\\\"";
        break;
      case '\\':
        expected = "\\\\";
        break;
      case 0x08:
        expected = "\\b";
        break;
      case 0x09:
        expected = "\\t";
        break;
      case 0x0A:
        expected = "\\n";
        break;
      case 0x0C:
        expected = "\\f";
        break;
      case 0x0D:
        expected = "\\r";
        break;
      default:
        if (c < 0x20) {
          static const char kHex[] = "0123456789abcdef";
          expected = std::string("\\u00") + kHex[c >> 4] + kHex[c & 0xF];
        } else {
          expected = std::string(1, static_cast<char>(c));  // '/' and DEL included
        }
    }
    EXPECT_EQ(json_string(std::string(1, static_cast<char>(c))), "\"" + expected + "\"") << c;
  }
}

TEST(JsonWriterTest, NonAsciiIsWrittenAsItsBytes) {
  // Valid two-, three- and four-byte sequences must come out exactly as given.
  EXPECT_EQ(json_string("\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80"),
            "\"\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80\"");
  EXPECT_EQ(json_string("a/b\x1f"), "\"a/b\\u001f\"");
  // Ill-formed bytes become U+FFFD so that the output stays valid JSON.
  EXPECT_EQ(json_string("a\xff"
                        "b"),
            "\"a\xef\xbf\xbd"
            "b\"");
  // A lead byte with no continuation, and a three-byte sequence cut short, each give one U+FFFD.
  EXPECT_EQ(json_string("\xc3"), "\"\xef\xbf\xbd\"");
  EXPECT_EQ(json_string("\xe2\x82"), "\"\xef\xbf\xbd\"");
}

TEST(JsonWriterTest, CompactStructure) {
  JsonWriter w;
  // Covers the largest u64, quotes inside a string, an empty nested array and object, a negative
  // i64, and raw text inserted as is.
  w.begin_object()
      .key("originalFilename")
      .string("a \"b\".txt")
      .key("originalSize")
      .u64(18446744073709551615u)
      .key("list")
      .begin_array()
      .string("x")
      .u64(1)
      .begin_array()
      .end_array()
      .begin_object()
      .end_object()
      .end_array()
      .key("flag")
      .boolean(true)
      .key("none")
      .null()
      .key("neg")
      .i64(-7)
      .key("raw")
      .raw(R"({"k":[1]})")
      .end_object();
  EXPECT_EQ(w.str(), R"({"originalFilename":"a \"b\".txt","originalSize":18446744073709551615,)"
                     R"("list":["x",1,[],{}],"flag":true,"none":null,"neg":-7,"raw":{"k":[1]}})");
  EXPECT_EQ(JsonWriter().begin_array().end_array().take(), "[]");
}

TEST(JsonWriterTest, ValuesRoundTrip) {
  const char* texts[] = {
      R"({"a":[1,-2,3.5e10,-0,true,null],"b":{"c":"\n\u0001é"}})",
      R"([])",
      R"("\ud83d\ude00")",
  };
  for (const char* text : texts) {
    // Parsed values are compared rather than texts, since an escape such as a surrogate pair is
    // written back as UTF-8 bytes.
    auto v = parse_json_value(text);
    ASSERT_TRUE(v) << text;
    auto again = parse_json_value(to_json(*v));
    ASSERT_TRUE(again) << to_json(*v);
    EXPECT_EQ(*again, *v);
  }
  // White space is dropped, while 1.50 and -0 keep their written form.
  EXPECT_EQ(to_json(*parse_json_value(R"( { "a" : [ 1.50 , -0 ] } )")), R"({"a":[1.50,-0]})");
  // Numbers made in code: canonical forms; nothing that JSON cannot hold.
  JsonValue made = JsonValue::array();
  made.push_back(JsonValue::number(JsonNumber::from_double(0.25)));
  // Both NaN and negative infinity must be written as null.
  made.push_back(JsonValue::number(JsonNumber::from_double(std::nan(""))));
  made.push_back(JsonValue::number(JsonNumber::from_double(-HUGE_VAL)));
  EXPECT_EQ(to_json(made), "[0.25,null,null]");
}

}  // namespace
}  // namespace korvo::json
