/*
 * Unit tests pin the exact error texts and positions of the JSON reader through three paths:
 * parse_json_value for generic values, decode_record with a one-field schema for skipping, and
 * direct JsonReader calls for typed reads. Each table case gives an input and the expected full
 * text, or "ok", and a mismatch prints the input. Positions are a 1-based line and a byte column
 * that counts up to the last byte read. At end of input the column is the length of the last line,
 * and it is zero when that line is empty.
 */
#include "json/json_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "json/json_record.h"
#include "json/json_value.h"

namespace korvo::json {
namespace {

struct Case {
  std::string text;
  std::string error;  // the full text with its position, or "ok"
};

// Folds success into "ok" so that successes and failures compare in one EXPECT_EQ.
std::string value_outcome(std::string_view text) {
  auto r = parse_json_value(text);
  return r ? "ok" : r.error().text();
}

// A record with one field `a`; every other member is skipped.
struct One {
  std::uint64_t a = 0;
};
// Every member other than `a` goes through skip_value, so a text whose `a` is absent ends in
// missing field once the skipped values pass.
const RecordSchema<One>& one_schema() {
  static const auto schema = RecordSchema<One>("One").field("a", &One::a);
  return schema;
}
std::string skip_outcome(std::string_view text) {
  auto r = decode_record(text, one_schema());
  return r ? "ok" : r.error().text();
}

// The column is that of the offending byte, or of the last byte at EOF: in "[1,]" the `]` at
// column 4 is a trailing comma, while "[1," stops after three bytes at column 3.
TEST(JsonReaderTest, MalformedValues) {
  // Numbers are checked whole before their range: "1e400" fails at column 5, the end of the
  // number, while "1." at EOF reports an unfinished value rather than an invalid number.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"x", "expected value at line 1 column 1"},
      {"[1,x]", "expected value at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"a\\", "EOF while parsing a string at line 1 column 3"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\ud800", "EOF while parsing a string at line 1 column 7"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},  // raw surrogate
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"1e99999999999999", "number out of range at line 1 column 12"},
      {"[] x", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}}", "trailing characters at line 1 column 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(value_outcome(c.text), c.error) << c.text;
}

// These must parse: a zero mantissa or an underflowing exponent is accepted however large the
// exponent is, and the byte 0x7f passes because only 0x00-0x1F are control characters.
TEST(JsonReaderTest, WellFormedEdges) {
  const char* ok[] = {
      " \t\r\n[ ] \r\n",
      "0",
      "-0",
      "0e0",
      "1E+2",
      "1e-2",
      "0.5e-400",
      "0e99999999999999",
      "1e-99999999999999",
      "\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"",
      "\"\\ud83d\\ude00\"",
      "\"\\u00e9\"",
      "{\"\":null}",
      "[true,false,null]",
      "\"\x7f\"",
  };
  for (const char* text : ok) EXPECT_EQ(value_outcome(text), "ok") << text;
}

// Skipping checks form only, so a lone surrogate escape or "1e999" passes and the record then
// fails with missing field `a` after its closing brace. The skipper also words some faults
// differently from the value parser: "1." or "-" end as invalid numbers, a trailing comma in an
// object is a key that is not a string, and one in a list is a missing value.
TEST(JsonReaderTest, SkippedValuesAreCheckedForFormOnly) {
  const Case cases[] = {
      // A skipped string may hold a lone surrogate escape; the record then misses `a`.
      {"{\"x\":\"\\ud800\"}", "missing field `a` at line 1 column 14"},
      {"{\"x\":[1,]}", "expected value at line 1 column 9"},
      {"{\"x\":{\"a\":1,}}", "key must be a string at line 1 column 13"},
      {"{\"x\":-}", "invalid number at line 1 column 7"},
      {"{\"x\":-", "invalid number at line 1 column 6"},
      {"{\"x\":1.}", "invalid number at line 1 column 8"},
      {"{\"x\":1e}", "invalid number at line 1 column 8"},
      {"{\"x\":01}", "invalid number at line 1 column 7"},
      {"{\"x\":1e999}", "missing field `a` at line 1 column 11"},
      {"{\"x\":\"\\u00\"}", "invalid escape at line 1 column 12"},
      {"{\"x\":\"\\q\"}", "invalid escape at line 1 column 8"},
      {"{\"x\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
      {"{\"x\":[1 2]}", "expected `,` or `]` at line 1 column 9"},
      {"{\"x\":{\"b\" 1}}", "expected `:` at line 1 column 11"},
      {"{\"x\":{\"b\":1 \"c\":2}}", "expected `,` or `}` at line 1 column 13"},
      {"{\"x\":[", "EOF while parsing a list at line 1 column 6"},
      {"{\"x\":{", "EOF while parsing an object at line 1 column 6"},
      {"{\"x\":{\"b\"", "EOF while parsing an object at line 1 column 9"},
      {"{\"x\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"x\":}", "expected value at line 1 column 6"},
      {"{\"x\":nul}", "expected ident at line 1 column 9"},
      {"{\"x\":[{\"y\":[true,{}]},\"s\",-1.5e+3],\"x\":{},\"a\":7}", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(skip_outcome(c.text), c.error) << c.text;
}

// The duplicate is reported at column 6, the space after the second "a", where reading that key
// stopped.
TEST(JsonReaderTest, PositionsCountLinesAndBytes) {
  // Line feeds start a new line; a carriage return is an ordinary byte of the line.
  EXPECT_EQ(skip_outcome("{\n  \"a\": 1,\n  \"a\" : 2\n}"),
            "duplicate field `a` at line 3 column 6");
  EXPECT_EQ(skip_outcome("{\r\n\"a\": \"x\"}"),
            "invalid type: string \"x\", expected u64 at line 2 column 8");
  // An input that ends in a line feed reports the new, empty line with column 0.
  EXPECT_EQ(value_outcome("[1,\n"), "EOF while parsing a value at line 2 column 0");
  EXPECT_EQ(value_outcome("[\n\n   x]"), "expected value at line 3 column 4");
  // Columns count bytes: "é" is two.
  EXPECT_EQ(skip_outcome("{\"\xc3\xa9\":1,\"a\":true}"),
            "invalid type: boolean `true`, expected u64 at line 1 column 16");
  // The euro sign takes three bytes, columns 3 to 5, so the stray x lands at column 8.
  EXPECT_EQ(value_outcome("[\"\xe2\x82\xac\" x]"), "expected `,` or `]` at line 1 column 8");
}

// read_u64 accepts only integer literals from 0 to 2^64-1. A larger integer is shown as a double
// (2^64 prints as 18446744073709552000.0), and negatives down to -2^63 are shown as integers while
// one below that is shown as a double. Fractions, exponents and -0 count as floating point even
// when the value is whole.
TEST(JsonReaderTest, UnsignedLimits) {
  const Case cases[] = {
      {"0", "ok"},
      {"18446744073709551615", "ok"},
      {"18446744073709551616",
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 20"},
      {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {"-9223372036854775808",
       "invalid value: integer `-9223372036854775808`, expected u64 at line 1 column 20"},
      {"-9223372036854775809",
       "invalid type: floating point `-9223372036854776000.0`, expected u64 at line 1 column 20"},
      {"-0", "invalid type: floating point `-0.0`, expected u64 at line 1 column 2"},
      {"1.0", "invalid type: floating point `1.0`, expected u64 at line 1 column 3"},
      {"1e2", "invalid type: floating point `100.0`, expected u64 at line 1 column 3"},
      {"1.5E-1", "invalid type: floating point `0.15`, expected u64 at line 1 column 6"},
      {"\"5\"", "invalid type: string \"5\", expected u64 at line 1 column 3"},
      {"null", "invalid type: null, expected u64 at line 1 column 4"},
      {"[5]", "invalid type: sequence, expected u64 at line 1 column 0"},
      {"{}", "invalid type: map, expected u64 at line 1 column 0"},
      {"+1", "expected value at line 1 column 1"},
  };
  // Containers are rejected with column 0, while scalars report the end of the value they
  // consumed.
  for (const Case& c : cases) {
    JsonReader reader(c.text);
    auto r = reader.read_u64();
    EXPECT_EQ(r ? "ok" : r.error().text(), c.error) << c.text;
  }
  // The maximum must come back exactly, not rounded through a double.
  JsonReader reader("18446744073709551615");
  EXPECT_EQ(*reader.read_u64(), 18446744073709551615u);
}

TEST(JsonReaderTest, StringsResolveEscapes) {
  JsonReader reader(R"( "a\"\\\/\b\f\n\r\t\u00e9\u20ac\ud83d\ude00" )");
  auto s = reader.read_string();
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(*s, "a\"\\/\b\f\n\r\t\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  EXPECT_TRUE(reader.finish());
}

// A non-null value leaves the reader in place: the second read_null sees 5 and returns false, so
// read_u64 still reads it. "nil" fails at column 2, the first byte that departs from null.
TEST(JsonReaderTest, ReadNullOnlyConsumesNull) {
  JsonReader reader("null 5");
  EXPECT_TRUE(*reader.read_null());
  EXPECT_FALSE(*reader.read_null());
  EXPECT_EQ(*reader.read_u64(), 5u);
  JsonReader bad("nil");
  EXPECT_EQ(bad.read_null().error().text(), "expected ident at line 1 column 2");
}

// A repeated name replaces its earlier value, so "b" ends false, and a null is rejected rather
// than read as an empty map.
TEST(JsonReaderTest, BoolMapLaterNameWins) {
  JsonReader reader(R"({"b":true,"a":false,"b":false})");
  auto map = reader.read_bool_map();
  ASSERT_TRUE(map);
  EXPECT_EQ(*map, (std::map<std::string, bool>{{"a", false}, {"b", false}}));
  JsonReader null_map("null");
  EXPECT_EQ(null_map.read_bool_map().error().text(),
            "invalid type: null, expected a map at line 1 column 4");
  JsonReader bad_value(R"({"a":1})");
  EXPECT_EQ(bad_value.read_bool_map().error().text(),
            "invalid type: integer `1`, expected a boolean at line 1 column 6");
}

// A wrong element fails at that element: in ["a", 1] the 1 is byte 7.
TEST(JsonReaderTest, Lists) {
  JsonReader strings(R"(["a", "b"])");
  EXPECT_EQ(*strings.read_string_list(), (std::vector<std::string>{"a", "b"}));
  JsonReader numbers("[1,2,3]");
  EXPECT_EQ(*numbers.read_u64_list(), (std::vector<std::uint64_t>{1, 2, 3}));
  JsonReader empty("[]");
  EXPECT_TRUE(empty.read_u64_list()->empty());
  JsonReader mixed(R"(["a", 1])");
  EXPECT_EQ(mixed.read_string_list().error().text(),
            "invalid type: integer `1`, expected a string at line 1 column 7");
  JsonReader not_list(R"("a")");
  EXPECT_EQ(not_list.read_string_list().error().text(),
            "invalid type: string \"a\", expected a sequence at line 1 column 3");
}

// 65536 open brackets would exhaust the stack if skipping recursed. The unclosed case ends at EOF
// with column 5 + 65536, and the object case nests 8192 copies of {"k":[ for 16384 levels.
TEST(JsonReaderTest, DeepNestingIsSkippedWithoutRecursion) {
  const std::size_t depth = 64 * 1024;
  std::string open(depth, '[');
  EXPECT_EQ(skip_outcome("{\"x\":" + open),
            "EOF while parsing a list at line 1 column " + std::to_string(5 + depth));
  std::string balanced = "{\"x\":" + open + std::string(depth, ']') + ",\"a\":1}";
  EXPECT_EQ(skip_outcome(balanced), "ok");
  std::string objects;
  for (std::size_t i = 0; i < depth / 8; ++i) objects += "{\"k\":[";
  objects += "1";
  for (std::size_t i = 0; i < depth / 8; ++i) objects += "]}";
  EXPECT_EQ(skip_outcome("{\"x\":" + objects + ",\"a\":2}"), "ok");
}

// Generic values allow 127 levels. The 128th opening byte fails at its own column, however deep
// the input goes. Each {"a": is five bytes, so the 128th brace sits at 5 * 127 + 1 = 636.
TEST(JsonReaderTest, GenericValuesStopAtTheNestingLimit) {
  EXPECT_EQ(value_outcome(std::string(127, '[') + std::string(127, ']')), "ok");
  EXPECT_EQ(value_outcome(std::string(128, '[') + std::string(128, ']')),
            "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(value_outcome(std::string(64 * 1024, '[')),
            "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  EXPECT_EQ(value_outcome(objects), "recursion limit exceeded at line 1 column 636");
}

}  // namespace
}  // namespace korvo::json
