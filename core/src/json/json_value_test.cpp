/*
 * Checks parse_json_value and JsonValue: the kinds read from text, how numbers are classified at
 * the integer range boundaries with their source text kept, how repeated keys collapse, what
 * invalid_type_text says for each kind, and building values with set and push_back that then
 * survive a to_json round trip and compare correctly.
 */
#include "json/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/json_messages.h"
#include "json/json_writer.h"

namespace korvo::json {
namespace {

// A failed parse is recorded as a non-fatal expectation and yields null, so the calling test keeps
// running.
JsonValue parse(std::string_view text) {
  auto r = parse_json_value(text);
  EXPECT_TRUE(r) << text << ": " << r.error().text();
  return r ? *r : JsonValue();
}

TEST(JsonValueTest, Kinds) {
  JsonValue v = parse(R"( {"n":null,"t":true,"f":false,"s":"x\u00e9","a":[1,[]],"o":{}} )");
  ASSERT_TRUE(v.is_object());
  EXPECT_TRUE(v.find("n")->is_null());
  EXPECT_TRUE(v.find("t")->as_bool());
  EXPECT_FALSE(v.find("f")->as_bool());
  EXPECT_EQ(v.find("s")->as_string(), "x\xc3\xa9");
  EXPECT_EQ(v.find("a")->as_array().size(), 2u);
  EXPECT_TRUE(v.find("o")->as_object().empty());
  EXPECT_EQ(v.find("missing"), nullptr);
  EXPECT_EQ(v.find("S"), nullptr);  // exact names only
  // find on a value that is not an object returns nullptr rather than asserting.
  EXPECT_EQ(JsonValue::string("x").find("x"), nullptr);
}

TEST(JsonValueTest, NumbersKeepKindAndSource) {
  struct Case {
    const char* text;
    JsonNumber::Kind kind;
    const char* described;
  };
  // The cases cover the range boundaries: 2^64 - 1 and -2^63 are the last integers, and one step
  // past either becomes a float. -0 is always a float, and 1e-400 underflows to 0.0 while its
  // source keeps the original text.
  const Case cases[] = {
      {"0", JsonNumber::Kind::kUnsigned, "integer `0`"},
      {"18446744073709551615", JsonNumber::Kind::kUnsigned, "integer `18446744073709551615`"},
      {"-1", JsonNumber::Kind::kSigned, "integer `-1`"},
      {"-9223372036854775808", JsonNumber::Kind::kSigned, "integer `-9223372036854775808`"},
      {"-9223372036854775809", JsonNumber::Kind::kFloat, "floating point `-9223372036854776000.0`"},
      {"18446744073709551616", JsonNumber::Kind::kFloat, "floating point `18446744073709552000.0`"},
      {"-0", JsonNumber::Kind::kFloat, "floating point `-0.0`"},
      {"1.0", JsonNumber::Kind::kFloat, "floating point `1.0`"},
      {"1E2", JsonNumber::Kind::kFloat, "floating point `100.0`"},
      {"2.5e-1", JsonNumber::Kind::kFloat, "floating point `0.25`"},
      {"1e-400", JsonNumber::Kind::kFloat, "floating point `0.0`"},
  };
  for (const Case& c : cases) {
    JsonValue v = parse(c.text);
    ASSERT_TRUE(v.is_number()) << c.text;
    EXPECT_EQ(v.as_number().kind(), c.kind) << c.text;
    // The source is kept verbatim, so "1E2" stays "1E2" even though it is described as 100.0.
    EXPECT_EQ(v.as_number().source(), c.text);
    EXPECT_EQ(describe_value(v), c.described);
  }
  EXPECT_EQ(parse("18446744073709551615").as_number().as_u64(), 18446744073709551615u);
  EXPECT_EQ(parse("-5").as_number().as_i64(), -5);
  EXPECT_EQ(parse("5").as_number().as_i64(), 5);
  EXPECT_FALSE(parse("-5").as_number().as_u64().has_value());
  // Being stored as a float is what preserves the sign of -0.
  EXPECT_TRUE(std::signbit(parse("-0").as_number().as_double()));
}

TEST(JsonValueTest, RepeatedKeyReplacesInPlace) {
  // "a" keeps its first slot, index 0, but takes the later value 3.
  JsonValue v = parse(R"({"a":1,"b":2,"a":3})");
  const auto& members = v.as_object();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].key, "a");
  EXPECT_EQ(members[0].value.as_number().as_u64(), 3u);
  EXPECT_EQ(members[1].key, "b");

  // Many members: the same rule once the object is large.
  std::string text = "{";
  for (int i = 0; i < 100; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // The repeated k7 leaves the member count at 100 and replaces the value at index 7.
  text += "\"k7\":\"again\"}";
  JsonValue big = parse(text);
  EXPECT_EQ(big.as_object().size(), 100u);
  EXPECT_EQ(big.as_object()[7].value.as_string(), "again");
}

TEST(JsonValueTest, InvalidTypeText) {
  struct Case {
    JsonValue value;
    const char* text;
  };
  const Case cases[] = {
      {JsonValue::null(), "invalid type: null, expected a string"},
      {JsonValue::boolean(true), "invalid type: boolean `true`, expected a string"},
      {JsonValue::number(JsonNumber::from_u64(5)), "invalid type: integer `5`, expected a string"},
      {JsonValue::number(JsonNumber::from_i64(-5)),
       "invalid type: integer `-5`, expected a string"},
      {JsonValue::number(JsonNumber::from_double(1.5)),
       "invalid type: floating point `1.5`, expected a string"},
      {JsonValue::string("a\"b"), "invalid type: string \"a\\\"b\", expected a string"},
      {JsonValue::array(), "invalid type: sequence, expected a string"},
      {JsonValue::object(), "invalid type: map, expected a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(invalid_type_text(c.value, kExpectString), c.text);
  EXPECT_EQ(invalid_type_text(parse("\"yes\""), kExpectBool),
            "invalid type: string \"yes\", expected a boolean");
}

TEST(JsonValueTest, BuildCompareAndWrite) {
  JsonValue v = JsonValue::object();
  v.set("b", JsonValue::boolean(false));
  v.set("a", JsonValue::array());
  // Re-setting b keeps it in slot 0, which is why the written text below starts with "b".
  v.set("b", JsonValue::string("x"));
  JsonValue list = JsonValue::array();
  list.push_back(JsonValue::number(JsonNumber::from_i64(-3)));
  list.push_back(JsonValue::null());
  v.set("a", list);
  EXPECT_EQ(to_json(v), R"({"b":"x","a":[-3,null]})");
  EXPECT_EQ(parse(to_json(v)), v);
  // Unsigned 1 and float 1.0 differ by kind.
  EXPECT_NE(parse(R"({"a":1})"), parse(R"({"a":1.0})"));
  // The copy is deep: adding "c" to it leaves v unchanged, so the two now differ.
  JsonValue copy = v;
  copy.set("c", JsonValue::null());
  EXPECT_NE(copy, v);
}

}  // namespace
}  // namespace korvo::json
