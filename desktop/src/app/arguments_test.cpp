/*
 * Table-driven tests of the Arguments readers. Each case parses a payload, reads one key under one
 * command name, and compares either the value read or the whole error text. The cases cover
 * case-sensitive names, payloads that are not objects, duplicate keys, and the invalid-type
 * wording for each JSON kind.
 */
#include "app/arguments.h"

#include <gtest/gtest.h>

#include <string>

#include "json/json_value.h"

namespace korvo::app {
namespace {

// A payload that does not parse records a failure and yields a default JsonValue, so the table
// loop goes on to the next case.
json::JsonValue parse(const std::string& text) {
  auto value = json::parse_json_value(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : json::JsonValue();
}

struct TextCase {
  const char* payload;
  // In the optional-text test, a null expected means the reader must return none.
  const char* expected;  // the text read, or the whole error
  bool ok;
};

constexpr char kMissingTitle[] =
    "invalid args `title` for command `korvo_notify`: command korvo_notify missing required key "
    "title";

TEST(Arguments, RequiredText) {
  // With a duplicate "title", the case expects the last value, "last". Payloads that are not
  // objects ([], ["title"], "title", null, 7) read as a missing key, because find returns null on
  // them. "Title" and "ti_tle" do not match "title".
  const TextCase cases[] = {
      {R"({"title":"hello"})", "hello", true},
      {R"({"title":""})", "", true},
      {R"({"title":"x","unknown":[1,{"deep":null}]})", "x", true},
      {R"({"title":"first","title":"last"})", "last", true},
      {R"({})", kMissingTitle, false},
      {R"({"Title":"x","ti_tle":"y"})", kMissingTitle, false},
      {R"([])", kMissingTitle, false},
      {R"(["title"])", kMissingTitle, false},
      {R"("title")", kMissingTitle, false},
      {R"(null)", kMissingTitle, false},
      {R"(7)", kMissingTitle, false},
      {R"({"title":null})",
       "invalid args `title` for command `korvo_notify`: invalid type: null, expected a string",
       false},
      {R"({"title":5})",
       "invalid args `title` for command `korvo_notify`: invalid type: integer `5`, expected a "
       "string",
       false},
      {R"({"title":-5})",
       "invalid args `title` for command `korvo_notify`: invalid type: integer `-5`, expected a "
       "string",
       false},
      {R"({"title":1.5})",
       "invalid args `title` for command `korvo_notify`: invalid type: floating point `1.5`, "
       "expected a string",
       false},
      {R"({"title":true})",
       "invalid args `title` for command `korvo_notify`: invalid type: boolean `true`, expected a "
       "string",
       false},
      {R"({"title":[]})",
       "invalid args `title` for command `korvo_notify`: invalid type: sequence, expected a string",
       false},
      {R"({"title":{}})",
       "invalid args `title` for command `korvo_notify`: invalid type: map, expected a string",
       false},
  };
  for (const TextCase& c : cases) {
    const json::JsonValue payload = parse(c.payload);
    const Arguments args("korvo_notify", payload);
    auto title = args.required_text("title");
    // The ASSERT stops the test when success and failure disagree, before the next line
    // dereferences the wrong side of the result.
    ASSERT_EQ(title.has_value(), c.ok) << c.payload;
    EXPECT_EQ(c.ok ? *title : title.error(), c.expected) << c.payload;
  }
}

TEST(Arguments, OptionalTextAbsentOrNullIsNone) {
  // A payload that is not an object, or a key spelled in a different case, gives none rather than
  // a failure.
  const TextCase cases[] = {
      {R"({"baseUrl":"https://x.example"})", "https://x.example", true},
      {R"({"baseUrl":""})", "", true},
      {R"({})", nullptr, true},
      {R"({"baseUrl":null})", nullptr, true},
      {R"({"BaseUrl":"x"})", nullptr, true},
      {R"([])", nullptr, true},
      {R"(null)", nullptr, true},
      {R"({"baseUrl":5})",
       "invalid args `baseUrl` for command `korvo_upload_file`: invalid type: integer `5`, "
       "expected a string",
       false},
      {R"({"baseUrl":false})",
       "invalid args `baseUrl` for command `korvo_upload_file`: invalid type: boolean `false`, "
       "expected a string",
       false},
  };
  for (const TextCase& c : cases) {
    const json::JsonValue payload = parse(c.payload);
    const Arguments args("korvo_upload_file", payload);
    auto base = args.optional_text("baseUrl");
    ASSERT_EQ(base.has_value(), c.ok) << c.payload;
    if (!c.ok) {
      EXPECT_EQ(base.error(), c.expected);
    } else if (c.expected == nullptr) {
      EXPECT_FALSE(base->has_value()) << c.payload;
    } else {
      EXPECT_EQ(base->value(), c.expected);
    }
  }
}

TEST(Arguments, OptionalBool) {
  struct BoolCase {
    const char* payload;
    std::optional<bool> expected;
    const char* error;
  };
  // Neither the string "true" nor the integer 0 is taken as a boolean, while a string payload that
  // is not an object reads as none.
  const BoolCase cases[] = {
      {R"({"noCompress":true})", true, nullptr},
      {R"({"noCompress":false})", false, nullptr},
      {R"({"noCompress":null})", std::nullopt, nullptr},
      {R"({})", std::nullopt, nullptr},
      {R"("noCompress")", std::nullopt, nullptr},
      {R"({"noCompress":"true"})", std::nullopt,
       "invalid args `noCompress` for command `korvo_upload_file`: invalid type: string "
       "\"true\", expected a boolean"},
      {R"({"noCompress":0})", std::nullopt,
       "invalid args `noCompress` for command `korvo_upload_file`: invalid type: integer `0`, "
       "expected a boolean"},
  };
  for (const BoolCase& c : cases) {
    const json::JsonValue payload = parse(c.payload);
    const Arguments args("korvo_upload_file", payload);
    auto flag = args.optional_bool("noCompress");
    if (c.error != nullptr) {
      ASSERT_FALSE(flag) << c.payload;
      EXPECT_EQ(flag.error(), c.error);
    } else {
      ASSERT_TRUE(flag) << c.payload;
      // The comparison is between optionals, so it also checks that a missing or null flag comes
      // back as nullopt.
      EXPECT_EQ(*flag, c.expected) << c.payload;
    }
  }
}

}  // namespace
}  // namespace korvo::app
