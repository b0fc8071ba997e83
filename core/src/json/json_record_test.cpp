/*
 * Exercises decode_record against schemas built with RecordSchema. The first schema mirrors a
 * client bootstrap config: nested records, an optional map and an optional stamp. The later schema
 * adds lists, an optional nested record, a custom field and a raw JsonValue. Inputs are assembled
 * from four fixed member texts by config_text and with_limits. The cases check both object and
 * array forms, the exact error texts with line and column, field-order rules, duplicates, trailing
 * input and skipping of unknown members. outcome returns the full error text including its
 * position, while message returns only the message part.
 */
#include "json/json_record.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvo::json {
namespace {

// The service configuration's shape: nested records, a map, an optional stamp.
struct Endpoints {
  std::string chat_origin, ws_url, download_origin;
};
struct Limits {
  std::uint64_t max_bytes = 0, chunk_bytes = 0, ttl_hours = 0;
};
struct Versions {
  std::string desktop_latest, desktop_min, android_latest, android_min;
};
struct Floor {
  bool e2ee = false, v1 = false, relay = false, allow_ip = false;
};
// The order of the `.field` calls in config_schema, not the order of these members, fixes the
// array-form positions and which missing field is reported first.
struct Config {
  Endpoints endpoints;
  Limits limits;
  std::map<std::string, bool> features;
  Versions versions;
  Floor floor;
  std::optional<std::uint64_t> issued_at;
};

// Each schema is a function-local static, so it is built once on the first call and shared by
// every test after that.
const RecordSchema<Config>& config_schema() {
  static const auto endpoints = RecordSchema<Endpoints>("Endpoints")
                                    .field("chatOrigin", &Endpoints::chat_origin)
                                    .field("wsUrl", &Endpoints::ws_url)
                                    .field("downloadOrigin", &Endpoints::download_origin);
  static const auto limits = RecordSchema<Limits>("Limits")
                                 .field("maxKorvoBytes", &Limits::max_bytes)
                                 .field("chunkBytes", &Limits::chunk_bytes)
                                 .field("boxTtlHours", &Limits::ttl_hours);
  static const auto versions = RecordSchema<Versions>("Versions")
                                   .field("desktopLatest", &Versions::desktop_latest)
                                   .field("desktopMin", &Versions::desktop_min)
                                   .field("androidLatest", &Versions::android_latest)
                                   .field("androidMin", &Versions::android_min);
  static const auto floor = RecordSchema<Floor>("SecurityFloor")
                                .field("e2eeRequired", &Floor::e2ee)
                                .field("korvoV1Required", &Floor::v1)
                                .field("relayOnlyCalls", &Floor::relay)
                                .field("allowIpEndpoints", &Floor::allow_ip);
  // Array-form positions follow these calls: 0 endpoints, 1 limits, 2 features, 3 versions, 4
  // securityFloor, 5 issuedAt, six in all, matching "with 6 elements" in the length errors.
  static const auto config = RecordSchema<Config>("ClientBootstrapConfig")
                                 .field("endpoints", &Config::endpoints, endpoints)
                                 .field("limits", &Config::limits, limits)
                                 .field("features", &Config::features, Presence::kOptional)
                                 .field("versions", &Config::versions, versions)
                                 .field("securityFloor", &Config::floor, floor)
                                 .field("issuedAt", &Config::issued_at, Presence::kOptional);
  return config;
}

const std::string kEndpoints =
    R"({"chatOrigin":"https://chat.example","wsUrl":"wss://ws.example","downloadOrigin":"https://dl.example"})";
// The chunkBytes value 4194304 is read back in ObjectFormReadsEveryField.
const std::string kLimits = R"({"maxKorvoBytes":100,"chunkBytes":4194304,"boxTtlHours":24})";
const std::string kVersions =
    R"({"desktopLatest":"0.1.2","desktopMin":"0.1.0","androidLatest":"1.0.0","androidMin":"1.0.0"})";
const std::string kFloor =
    R"({"e2eeRequired":true,"korvoV1Required":true,"relayOnlyCalls":true,"allowIpEndpoints":false})";

// The four required members, with `extra` spliced in before the closing brace.
std::string config_text(const std::string& extra = "") {
  // kFloor is the last member, so `extra` must begin with its own comma, as in `,"issuedAt":7`.
  return R"({"endpoints":)" + kEndpoints + R"(,"limits":)" + kLimits + R"(,"versions":)" +
         kVersions + R"(,"securityFloor":)" + kFloor + extra + "}";
}

// A config whose `limits` member is `limits` (everything else valid).
std::string with_limits(const std::string& limits) {
  return R"({"endpoints":)" + kEndpoints + R"(,"limits":)" + limits + R"(,"versions":)" +
         kVersions + R"(,"securityFloor":)" + kFloor + "}";
}

// Returns "ok" on success; otherwise the error text with its " at line L column C" suffix.
std::string outcome(std::string_view text) {
  auto r = decode_record(text, config_schema());
  return r ? "ok" : r.error().text();
}

// The message without its position, for cases whose position is not the point.
std::string message(std::string_view text) {
  auto r = decode_record(text, config_schema());
  return r ? "ok" : r.error().message;
}

TEST(JsonRecordTest, ObjectFormReadsEveryField) {
  // The features keys arrive as b then a; std::map sorts them, so the comparison below does not
  // depend on input order.
  auto r = decode_record(config_text(R"(,"features":{"b":true,"a":false},"issuedAt":7)"),
                         config_schema());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->endpoints.chat_origin, "https://chat.example");
  EXPECT_EQ(r->endpoints.download_origin, "https://dl.example");
  EXPECT_EQ(r->limits.chunk_bytes, 4194304u);
  EXPECT_EQ(r->versions.android_min, "1.0.0");
  EXPECT_TRUE(r->floor.relay);
  EXPECT_FALSE(r->floor.allow_ip);
  EXPECT_EQ(r->features, (std::map<std::string, bool>{{"a", false}, {"b", true}}));
  EXPECT_EQ(r->issued_at, 7u);
}

TEST(JsonRecordTest, OptionalFieldsDefault) {
  auto r = decode_record(config_text(), config_schema());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(r->features.empty());
  EXPECT_FALSE(r->issued_at.has_value());

  // For the std::optional stamp, an explicit null decodes the same as an absent member.
  auto null_stamp = decode_record(config_text(R"(,"issuedAt":null)"), config_schema());
  ASSERT_TRUE(null_stamp);
  EXPECT_FALSE(null_stamp->issued_at.has_value());
}

TEST(JsonRecordTest, ArrayForm) {
  // Slot 2 holds features as `{}`; the trailing optional issuedAt may be left out entirely, giving
  // five elements.
  const std::string five =
      "[" + kEndpoints + "," + kLimits + ",{}," + kVersions + "," + kFloor + "]";
  auto r = decode_record(five, config_schema());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(r->features.empty());
  EXPECT_FALSE(r->issued_at.has_value());

  // The sixth element, 9, lands in issuedAt, and the features map at slot 2 now holds one entry.
  const std::string six =
      "[" + kEndpoints + "," + kLimits + R"(,{"x":true},)" + kVersions + "," + kFloor + ",9]";
  auto r6 = decode_record(six, config_schema());
  ASSERT_TRUE(r6) << r6.error().text();
  EXPECT_EQ(r6->issued_at, 9u);
  EXPECT_EQ(r6->features.at("x"), true);

  // Nested records in array form as well.
  const std::string nested =
      R"([["a","b","c"],[1,2,3],{},["1","2","3","4"],[true,true,true,false]])";
  // Each nested record may itself be an array in field order, so [1,2,3] sets ttl_hours to 3.
  auto rn = decode_record(nested, config_schema());
  ASSERT_TRUE(rn) << rn.error().text();
  EXPECT_EQ(rn->endpoints.ws_url, "b");
  EXPECT_EQ(rn->limits.ttl_hours, 3u);
}

TEST(JsonRecordTest, ShortArraysNameTheFirstMissingRequiredPosition) {
  const std::string e = kEndpoints, l = kLimits, v = kVersions;
  // The reported length is the index of the first missing required position, not the count of
  // elements given. For example, two elements report 3, because slot 2 (features) is optional and
  // slot 3 (versions) is required.
  const std::string expected = ", expected struct ClientBootstrapConfig with 6 elements";
  // Column 2 is the closing bracket of "[]".
  EXPECT_EQ(outcome("[]"), "invalid length 0" + expected + " at line 1 column 2");
  EXPECT_EQ(message("[" + e + "]"), "invalid length 1" + expected);
  EXPECT_EQ(message("[" + e + "," + l + "]"), "invalid length 3" + expected);
  // Filling the optional slot 2 with {} does not change the report: the first missing required
  // position is still 3.
  EXPECT_EQ(message("[" + e + "," + l + ",{}]"), "invalid length 3" + expected);
  EXPECT_EQ(message("[" + e + "," + l + ",{}," + v + "]"), "invalid length 4" + expected);
  // A nested record's count is the number of elements given.
  EXPECT_EQ(outcome(R"([["a","b"]])"),
            "invalid length 2, expected struct Endpoints with 3 elements at line 1 column 10");
}

TEST(JsonRecordTest, LongArraysFail) {
  const std::string six =
      "[" + kEndpoints + "," + kLimits + ",{}," + kVersions + "," + kFloor + ",1";
  EXPECT_EQ(message(six + ",2]"), "trailing characters");
  EXPECT_EQ(message(six + ", ]"), "trailing comma");
  // Column 15 is the opening quote of the fourth, extra string; in the next case it is the bracket
  // that follows the dangling comma.
  EXPECT_EQ(outcome(R"([["a","b","c","d"]])"), "trailing characters at line 1 column 15");
  EXPECT_EQ(outcome(R"([["a","b","c",]])"), "trailing comma at line 1 column 15");
}

TEST(JsonRecordTest, WrongKindOfRecord) {
  // The column is the last character of the offending value: 1 for `5`, 3 for the closing quote of
  // "x", 4 for the final l of null.
  EXPECT_EQ(outcome("5"),
            "invalid type: integer `5`, expected struct ClientBootstrapConfig at line 1 column 1");
  EXPECT_EQ(outcome("\"x\""),
            "invalid type: string \"x\", expected struct ClientBootstrapConfig at line 1 column 3");
  EXPECT_EQ(outcome("null"),
            "invalid type: null, expected struct ClientBootstrapConfig at line 1 column 4");
  EXPECT_EQ(outcome("?"), "expected value at line 1 column 1");
  // The characters of `true` occupy columns 14 to 17, so the error points at its final e.
  EXPECT_EQ(outcome(R"({"endpoints":true})"),
            "invalid type: boolean `true`, expected struct Endpoints at line 1 column 17");
  EXPECT_EQ(outcome(""), "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(outcome(" \n"), "EOF while parsing a value at line 2 column 0");
}

TEST(JsonRecordTest, MissingFieldsInDeclarationOrderAfterTheBrace) {
  EXPECT_EQ(outcome("{}"), "missing field `endpoints` at line 1 column 2");
  // Column 3 is the closing brace; the spaces after it do not move the position.
  EXPECT_EQ(outcome("{ }  "), "missing field `endpoints` at line 1 column 3");
  // `securityFloor` comes before `limits` in the text, but `limits` is declared first.
  EXPECT_EQ(message(R"({"securityFloor":)" + kFloor + R"(,"endpoints":)" + kEndpoints + "}"),
            "missing field `limits`");
  // Names are case-sensitive: `Endpoints` is just another member.
  std::string capital = config_text();
  // The 11 is the length of "endpoints" with its two quotes.
  capital.replace(capital.find("\"endpoints\""), 11, "\"Endpoints\"");
  EXPECT_EQ(message(capital), "missing field `endpoints`");
  // Nested records report their own first missing field, after their own brace.
  EXPECT_EQ(outcome(R"({"endpoints":{"wsUrl":"w"}})"),
            "missing field `chatOrigin` at line 1 column 26");
}

TEST(JsonRecordTest, DuplicateFieldFailsBeforeItsValueIsRead) {
  // Position: after the repeated name and the white space that follows it.
  EXPECT_EQ(outcome(R"({"limits":{"chunkBytes":1,"chunkBytes" :)"),
            "duplicate field `chunkBytes` at line 1 column 39");
  // The repeated value is never looked at, however broken.
  EXPECT_EQ(message(R"({"issuedAt":null,"issuedAt":"\ud800)"), "duplicate field `issuedAt`");
  EXPECT_EQ(message(R"({"features":{},"features":nonsense)"), "duplicate field `features`");
  // Escapes are resolved before names are compared.
  EXPECT_EQ(message(R"({"issuedAt":1,"\u0069ssuedAt":2})"), "duplicate field `issuedAt`");
  // Unknown names may repeat.
  EXPECT_EQ(outcome(config_text(R"(,"x":1,"x":{"y":[1,{"z":null}]},"x":"s")")), "ok");
}

TEST(JsonRecordTest, ValueFailureComesBeforeMissingFields) {
  // The type error at column 28 wins, even though endpoints still lacks two fields and the outer
  // record lacks limits and more.
  EXPECT_EQ(outcome(R"({"endpoints":{"chatOrigin":5}})"),
            "invalid type: integer `5`, expected a string at line 1 column 28");
  EXPECT_EQ(message(with_limits(R"({"maxKorvoBytes":1,"chunkBytes":1.0,"boxTtlHours":1})")),
            "invalid type: floating point `1.0`, expected u64");
  // A negative integer is the right kind but out of range, so the error is "invalid value" rather
  // than "invalid type".
  EXPECT_EQ(message(with_limits(R"({"maxKorvoBytes":1,"chunkBytes":-1,"boxTtlHours":1})")),
            "invalid value: integer `-1`, expected u64");
  // The value 2^64 does not fit u64, so it is read as a floating-point number and fails as a type
  // mismatch.
  EXPECT_EQ(message(with_limits(
                R"({"maxKorvoBytes":1,"chunkBytes":18446744073709551616,"boxTtlHours":1})")),
            "invalid type: floating point `18446744073709552000.0`, expected u64");
  // 2^64 - 1 is the largest accepted value and round-trips exactly.
  auto max = decode_record(
      with_limits(R"({"maxKorvoBytes":1,"chunkBytes":18446744073709551615,"boxTtlHours":1})"),
      config_schema());
  ASSERT_TRUE(max);
  EXPECT_EQ(max->limits.chunk_bytes, 18446744073709551615u);
  // Unlike the optional issuedAt, an optional map does not take null as absent; null is a type
  // error.
  EXPECT_EQ(message(config_text(R"(,"features":null)")), "invalid type: null, expected a map");
  // After the n, the reader expects the literal null, so `nil` fails with "expected ident".
  EXPECT_EQ(message(config_text(R"(,"issuedAt":nil)")), "expected ident");
  EXPECT_EQ(message(config_text(R"(,"issuedAt":"1")")), "invalid type: string \"1\", expected u64");
  std::string quoted_bool = config_text();
  // The 19 covers the quoted name (14 characters), the colon and `true`.
  quoted_bool.replace(quoted_bool.find("\"e2eeRequired\":true"), 19, "\"e2eeRequired\":\"true\"");
  EXPECT_EQ(message(quoted_bool), "invalid type: string \"true\", expected a boolean");
}

TEST(JsonRecordTest, FeaturesLaterNameWins) {
  // Inside the features map a repeated key is not an error; the last value wins, unlike repeated
  // record fields.
  auto r =
      decode_record(config_text(R"(,"features":{"b":true,"a":false,"b":false})"), config_schema());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->features, (std::map<std::string, bool>{{"a", false}, {"b", false}}));
}

TEST(JsonRecordTest, OnlyWhiteSpaceMayFollow) {
  EXPECT_EQ(outcome(config_text() + " \t\r\n "), "ok");
  const std::string text = config_text();
  // The space is at column size + 1, so the x is at size + 2.
  EXPECT_EQ(outcome(text + " x"),
            "trailing characters at line 1 column " + std::to_string(text.size() + 2));
  // A second complete value counts as trailing characters too.
  EXPECT_EQ(message(text + "{}"), "trailing characters");
}

TEST(JsonRecordTest, SkipsUnknownMembersAtAnyDepth) {
  // This is 20000 nested arrays, far deeper than the 127 levels parse_json_value accepts, yet
  // unknown members nested this deep are still skipped without error.
  std::string deep = std::string(20000, '[') + std::string(20000, ']');
  std::string deep_objects;
  for (int i = 0; i < 5000; ++i) deep_objects += R"({"a":[)";
  for (int i = 0; i < 5000; ++i) deep_objects += "]}";
  EXPECT_EQ(outcome(config_text(",\"deep\":" + deep + ",\"objects\":" + deep_objects)), "ok");
  // Inside nested records too.
  EXPECT_EQ(outcome(with_limits(R"({"zz":[[{"q":[]}]],"maxKorvoBytes":1,"chunkBytes":1,)"
                                R"("boxTtlHours":1,"more":{"x":-1.5e-9}})")),
            "ok");
}

// Records with lists, optional nested records and a custom field.
struct Item {
  std::string name;
  std::uint64_t size = 0;
};
struct Holder {
  std::vector<std::string> hashes;
  std::vector<std::uint64_t> sizes;
  std::optional<Item> item;
  std::string upper;
  // A field of JsonValue type takes whatever JSON value appears there.
  JsonValue extra;
};

const RecordSchema<Holder>& holder_schema() {
  // Both Item fields are required, so an Item given as an array needs exactly two elements.
  static const auto item =
      RecordSchema<Item>("Item").field("name", &Item::name).field("size", &Item::size);
  static const auto holder =
      RecordSchema<Holder>("Holder")
          .field("hashes", &Holder::hashes)
          .field("sizes", &Holder::sizes)
          .field("item", &Holder::item, item, Presence::kOptional)
          .custom_field("upper", &Holder::upper,
                        [](JsonReader& r, std::string& out) -> Result<void, JsonError> {
                          // If the value is not a string, the reader's error is returned at once
                          // and `out` is not uppercased.
                          KORVO_ASSIGN_OR_RETURN(out, r.read_string());
                          // Each character is passed through std::toupper, turning "ab" into "AB".
                          for (char& c : out) c = static_cast<char>(std::toupper(c));
                          return {};
                        })
          .field("extra", &Holder::extra, Presence::kOptional);
  return holder;
}

TEST(JsonRecordTest, ListsOptionalRecordsAndCustomFields) {
  auto r = decode_record(
      R"({"hashes":["a","b"],"sizes":[1,2],"item":{"name":"n","size":3},"upper":"ab","extra":[1,{"k":null}]})",
      holder_schema());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->hashes, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r->sizes, (std::vector<std::uint64_t>{1, 2}));
  ASSERT_TRUE(r->item.has_value());
  EXPECT_EQ(r->item->size, 3u);
  EXPECT_EQ(r->upper, "AB");
  EXPECT_TRUE(r->extra.is_array());

  // Both item null and a missing extra are accepted, since both fields are optional.
  auto null_item =
      decode_record(R"({"hashes":[],"sizes":[],"item":null,"upper":""})", holder_schema());
  ASSERT_TRUE(null_item) << null_item.error().text();
  EXPECT_FALSE(null_item->item.has_value());

  auto bad = decode_record(R"({"hashes":["a",1],"sizes":[],"upper":""})", holder_schema());
  // Column 16 is the integer 1, the second element of the hashes list.
  EXPECT_EQ(bad.error().text(), "invalid type: integer `1`, expected a string at line 1 column 16");
  auto bad_item =
      decode_record(R"({"hashes":[],"sizes":[],"item":[],"upper":""})", holder_schema());
  // Column 33 is the closing bracket of the empty item array: zero elements against Item's two.
  EXPECT_EQ(bad_item.error().text(),
            "invalid length 0, expected struct Item with 2 elements at line 1 column 33");
}

TEST(JsonRecordTest, SchemaCopiesAreIndependent) {
  auto base = RecordSchema<Item>("Item").field("name", &Item::name);
  // The copy gets its own field list; the in-place `field` call below extends only `longer`.
  auto longer = base;
  longer.field("size", &Item::size);
  EXPECT_EQ(base.field_count(), 1u);
  EXPECT_EQ(longer.field_count(), 2u);
  EXPECT_TRUE(decode_record(R"({"name":"x"})", base));
  EXPECT_EQ(decode_record(R"({"name":"x"})", longer).error().message, "missing field `size`");
}

}  // namespace
}  // namespace korvo::json
