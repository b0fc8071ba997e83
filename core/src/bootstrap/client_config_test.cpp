/*
 * Tests parse_client_config and client_config_to_json against hand-built texts. Fragment strings
 * for each required member, plus array-form versions of them, are joined into whole documents.
 * parse_ok expects success and returns the record for comparison with expected_required.
 * expect_failure takes a text with a caret marking where reading must stop and checks the exact
 * error message, including the line and column it computes from the caret. The cases cover member
 * order, optional and unknown members, the array form, top-level and nested kind and length
 * errors, number edge cases and the written form's round trip.
 */
#include "bootstrap/client_config.h"

#include <gtest/gtest.h>

#include <string>

namespace korvo {
namespace {

const std::string kEndpoints = R"("endpoints":{"chatOrigin":"c","wsUrl":"w","downloadOrigin":"d"})";
const std::string kLimits = R"("limits":{"maxKorvoBytes":3,"chunkBytes":2,"boxTtlHours":1})";
const std::string kVersions =
    R"("versions":{"desktopLatest":"dl","desktopMin":"dm","androidLatest":"al","androidMin":"am"})";
const std::string kFloor =
    R"("securityFloor":{"e2eeRequired":true,"korvoV1Required":false,"relayOnlyCalls":true,)"
    R"("allowIpEndpoints":false})";
// Joined with commas, the four fragments form the body of an object that has every required member
// and no optional ones.
const std::string kRequired = kEndpoints + "," + kLimits + "," + kVersions + "," + kFloor;

// Array-form elements of the same values.
const std::string kEndpointsArray = R"(["c","w","d"])";
// The array form follows declaration order, so [3,2,1] means maxKorvoBytes 3, chunkBytes 2 and
// boxTtlHours 1.
const std::string kLimitsArray = "[3,2,1]";
const std::string kVersionsArray = R"(["dl","dm","al","am"])";
const std::string kFloorArray = "[true,false,true,false]";

// The record that every text with only the required members must produce: features empty and
// issued_at absent.
ClientBootstrapConfig expected_required() {
  ClientBootstrapConfig c;
  c.endpoints = {"c", "w", "d"};
  c.limits = {3, 2, 1};
  c.versions = {"dl", "dm", "al", "am"};
  c.security_floor = {true, false, true, false};
  return c;
}

ClientBootstrapConfig parse_ok(const std::string& text) {
  auto result = parse_client_config(text);
  EXPECT_TRUE(result) << text << "\n" << (result ? "" : result.error());
  // On failure the test is already marked failed; an empty record is returned so the calling test
  // can continue.
  return result ? *result : ClientBootstrapConfig{};
}

// `marked` is a configuration text with one "^" where reading must stop; the expected detail is
// `message` followed by that place's line and column.
void expect_failure(std::string marked, const std::string& message) {
  SCOPED_TRACE(marked);
  // The caret is removed before parsing, so its index becomes the byte offset where the reader is
  // expected to stop.
  const std::size_t mark = marked.find('^');
  ASSERT_NE(mark, std::string::npos);
  marked.erase(mark, 1);
  // Finds the newline that ends the previous line, searching back from the byte before the caret.
  // At mark 0 the search starts at 0 instead of underflowing.
  const std::size_t line_start = marked.rfind('\n', mark == 0 ? 0 : mark - 1);
  std::size_t line = 1;
  // The line number is 1 plus the count of newlines before the caret.
  for (std::size_t i = 0; i < mark; ++i) line += marked[i] == '\n';
  const std::size_t column =
      (line_start == std::string::npos || line_start >= mark) ? mark : mark - line_start - 1;
  auto result = parse_client_config(marked);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            message + " at line " + std::to_string(line) + " column " + std::to_string(column));
}

TEST(ClientConfig, ObjectWithOnlyTheRequiredFields) {
  const ClientBootstrapConfig c = parse_ok("{" + kRequired + "}");
  EXPECT_EQ(c, expected_required());
  EXPECT_TRUE(c.features.empty());
  EXPECT_FALSE(c.issued_at.has_value());
  // Any member order; white space anywhere between tokens, and after the value.
  EXPECT_EQ(parse_ok(" \r\n\t{ " + kFloor + " ,\n" + kVersions + "," + kLimits + "," + kEndpoints +
                     "\n}\n \t"),
            expected_required());
}

TEST(ClientConfig, OptionalFields) {
  ClientBootstrapConfig c = parse_ok("{" + kRequired + R"(,"issuedAt":null})");
  EXPECT_FALSE(c.issued_at.has_value());
  c = parse_ok("{" + kRequired + R"(,"issuedAt":18446744073709551615})");
  EXPECT_EQ(c.issued_at, 18446744073709551615u);
  c = parse_ok(R"({"issuedAt":0,)" + kRequired + "}");
  EXPECT_EQ(c.issued_at, 0u);

  // A repeated feature name replaces the earlier value; names are kept in byte order.
  c = parse_ok("{" + kRequired + R"(,"features":{"b":true,"a":false,"b":false,"B":true,"":true}})");
  const std::map<std::string, bool> features = {
      {"", true}, {"B", true}, {"a", false}, {"b", false}};
  EXPECT_EQ(c.features, features);
  // The written form lists the same names in the same ascending order.
  EXPECT_NE(client_config_to_json(c).find(R"("features":{"":true,"B":true,"a":false,"b":false})"),
            std::string::npos);
}

TEST(ClientConfig, OtherMembersAreSkippedAtEveryLevel) {
  // Unknown members are skipped at any depth and of any kind. This includes a repeated unknown
  // name x and the name Endpoints, which differs from endpoints only in case; repeats of unknown
  // names raise no duplicate error.
  const std::string text =
      R"({"x":{"deep":[[[{"a":[1,-2.5e3,null,true,"s\u00e9"]}]]]},"x":1,"Endpoints":5,)" + kLimits +
      R"(,"endpoints":{"other":[],"chatOrigin":"c","other":{},"wsUrl":"w",)" +
      R"("downloadOrigin":"d","other":null},)" + kVersions +
      R"(,"securityFloor":{"e2eeRequired":true,"korvoV1Required":false,"relayOnlyCalls":true,)" +
      R"("allowIpEndpoints":false,"extra":"\ud83d\ude00"}})";
  EXPECT_EQ(parse_ok(text), expected_required());
}

TEST(ClientConfig, ArrayForm) {
  // Holds elements 0 to 4; the third element is the features map, given here as {}.
  const std::string five =
      "[" + kEndpointsArray + "," + kLimitsArray + ",{}," + kVersionsArray + "," + kFloorArray;
  EXPECT_EQ(parse_ok(five + "]"), expected_required());
  // An optional sixth element is issuedAt, and null there reads as absent, as in the object form.
  ClientBootstrapConfig c = parse_ok(five + ",7]");
  EXPECT_EQ(c.issued_at, 7u);
  c = parse_ok(five + ",null]");
  EXPECT_FALSE(c.issued_at.has_value());
  // Nested records in either form, mixed.
  c = parse_ok(R"([{"chatOrigin":"c","wsUrl":"w","downloadOrigin":"d"},)" + kLimitsArray +
               R"(,{"z":true},{"desktopLatest":"dl","desktopMin":"dm","androidLatest":"al",)" +
               R"("androidMin":"am"},)" + kFloorArray + "]");
  EXPECT_EQ(c.features, (std::map<std::string, bool>{{"z", true}}));
}

TEST(ClientConfig, TopLevelFailures) {
  // A full six-element array with the closing bracket left off, used by the cases about extra
  // elements.
  const std::string six = "[" + kEndpointsArray + "," + kLimitsArray + ",{}," + kVersionsArray +
                          "," + kFloorArray + ",1";
  const std::string kind = "struct ClientBootstrapConfig";
  // Length errors state the six-element size even though a five-element array is accepted.
  const std::string length = "struct ClientBootstrapConfig with 6 elements";
  expect_failure("^", "EOF while parsing a value");
  expect_failure(" \n ^", "EOF while parsing a value");
  expect_failure("?^", "expected value");
  expect_failure("null^", "invalid type: null, expected " + kind);
  expect_failure("\"cfg\"^", "invalid type: string \"cfg\", expected " + kind);
  expect_failure("12^", "invalid type: integer `12`, expected " + kind);
  expect_failure("true^", "invalid type: boolean `true`, expected " + kind);
  expect_failure("[]^", "invalid length 0, expected " + length);
  expect_failure("[" + kEndpointsArray + "]^", "invalid length 1, expected " + length);
  expect_failure("[" + kEndpointsArray + "," + kLimitsArray + "]^",
                 "invalid length 3, expected " + length);
  expect_failure("[" + kEndpointsArray + "," + kLimitsArray + ",{}]^",
                 "invalid length 3, expected " + length);
  expect_failure("[" + kEndpointsArray + "," + kLimitsArray + ",{}," + kVersionsArray + "]^",
                 "invalid length 4, expected " + length);
  // A seventh element fails with trailing characters, reported just after its value.
  expect_failure(six + ",7^]", "trailing characters");
  // A comma before the closing bracket is reported at the bracket.
  expect_failure(six + ",]^", "trailing comma");
  expect_failure("{" + kRequired + "} x^", "trailing characters");
  expect_failure("{" + kRequired + "}\n\n {^}", "trailing characters");
  expect_failure("{" + kRequired + "^", "EOF while parsing an object");
  expect_failure("[" + kEndpointsArray + "^", "EOF while parsing a list");
}

TEST(ClientConfig, MissingAndDuplicateFields) {
  // A missing field is reported just after its record's closing brace, once all members have been
  // seen.
  expect_failure("{}^", "missing field `endpoints`");
  expect_failure(R"({"Endpoints":{},)" + kLimits + "," + kVersions + "," + kFloor + "}^",
                 "missing field `endpoints`");
  // Declaration order decides which missing field is named, not text order.
  expect_failure("{" + kFloor + "," + kEndpoints + "}^", "missing field `limits`");
  expect_failure("{" + kEndpoints + "," + kLimits + "," + kFloor + "}^",
                 "missing field `versions`");
  expect_failure("{" + kEndpoints + "," + kLimits + "," + kVersions + "}^",
                 "missing field `securityFloor`");
  expect_failure(R"({"endpoints":{"chatOrigin":"c","downloadOrigin":"d"}^)",
                 "missing field `wsUrl`");
  // A duplicate fails before its value is read, even after a null.
  expect_failure(R"({"issuedAt":null,"issuedAt"^:[)", "duplicate field `issuedAt`");
  expect_failure("{" + kEndpoints + R"(,"features":{},"features"^:nul)",
                 "duplicate field `features`");
  // Duplicate detection also applies inside nested records.
  expect_failure(R"({"limits":{"chunkBytes":1,"chunkBytes"^:x)", "duplicate field `chunkBytes`");
  // A value's own failure comes before any missing field of its record.
  expect_failure(R"({"endpoints":{"chatOrigin":5^}})",
                 "invalid type: integer `5`, expected a string");
}

TEST(ClientConfig, NestedRecordKindsAndLengths) {
  // When a nested record has the wrong kind, the message names that record's struct.
  expect_failure(R"({"endpoints":5^)", "invalid type: integer `5`, expected struct Endpoints");
  expect_failure(R"({"limits":"x"^)", "invalid type: string \"x\", expected struct Limits");
  expect_failure(R"({"versions":true^)", "invalid type: boolean `true`, expected struct Versions");
  expect_failure(R"({"securityFloor":null^)", "invalid type: null, expected struct SecurityFloor");
  expect_failure(R"({"endpoints":["c","w"]^)",
                 "invalid length 2, expected struct Endpoints with 3 elements");
  expect_failure(R"({"limits":[]^)", "invalid length 0, expected struct Limits with 3 elements");
  expect_failure(R"({"versions":["a","b","c"]^)",
                 "invalid length 3, expected struct Versions with 4 elements");
  expect_failure(R"({"securityFloor":[true]^)",
                 "invalid length 1, expected struct SecurityFloor with 4 elements");
  // A nested record in array form rejects a fifth element the same way the top level does, one
  // byte into the extra element.
  expect_failure(R"({"securityFloor":[true,true,true,false,t^rue])", "trailing characters");
  expect_failure(R"({"endpoints":["c","w","d",]^)", "trailing comma");
}

TEST(ClientConfig, ValueKinds) {
  const std::string u64 = "u64";
  // Texts.
  expect_failure(R"({"endpoints":{"chatOrigin":5^)",
                 "invalid type: integer `5`, expected a string");
  // Maps and sequences are reported at their opening bracket, before they are read, while scalars
  // are reported just after their last byte.
  expect_failure(R"({"endpoints":{"wsUrl":^{})", "invalid type: map, expected a string");
  expect_failure(R"({"versions":{"desktopMin":^[])", "invalid type: sequence, expected a string");
  expect_failure(R"({"versions":{"desktopMin":"\x^)", "invalid escape");
  expect_failure(R"({"versions":{"desktopMin":"abc^)", "EOF while parsing a string");
  // Unsigned 64-bit integers.
  expect_failure(R"({"limits":{"chunkBytes":1.0^)",
                 "invalid type: floating point `1.0`, expected " + u64);
  expect_failure(R"({"limits":{"chunkBytes":-1^)", "invalid value: integer `-1`, expected " + u64);
  expect_failure(R"({"limits":{"chunkBytes":-9223372036854775808^)",
                 "invalid value: integer `-9223372036854775808`, expected " + u64);
  // An integer below the int64 minimum is read as floating point, and the message shows the
  // double's rounded decimal, here -9223372036854776000.0.
  expect_failure(R"({"limits":{"chunkBytes":-9223372036854775809^)",
                 "invalid type: floating point `-9223372036854776000.0`, expected " + u64);
  // 2^64 is one more than the largest u64, so it is also read as floating point.
  expect_failure(R"({"limits":{"chunkBytes":18446744073709551616^)",
                 "invalid type: floating point `18446744073709552000.0`, expected " + u64);
  // -0 is read as floating point, not as integer zero, so it is rejected too.
  expect_failure(R"({"limits":{"chunkBytes":-0^)",
                 "invalid type: floating point `-0.0`, expected " + u64);
  expect_failure(R"({"limits":{"chunkBytes":1e3^)",
                 "invalid type: floating point `1000.0`, expected " + u64);
  expect_failure(R"({"limits":{"chunkBytes":"1"^)", "invalid type: string \"1\", expected " + u64);
  // Leading zeros and a bad fraction are syntax errors, not type errors.
  expect_failure(R"({"limits":{"chunkBytes":01^)", "invalid number");
  expect_failure(R"({"limits":{"chunkBytes":1.x^)", "invalid number");
  // A number that ends right after its decimal point reaches end of input.
  expect_failure(R"({"limits":{"chunkBytes":1.^)", "EOF while parsing a value");
  // The largest u64 is read exactly.
  EXPECT_EQ(parse_ok("{" + kEndpoints + "," + kVersions + "," + kFloor +
                     R"(,"limits":{"maxKorvoBytes":0,"chunkBytes":18446744073709551615,)" +
                     R"("boxTtlHours":1}})")
                .limits.chunk_bytes,
            18446744073709551615u);
  // Booleans.
  expect_failure(R"({"securityFloor":{"e2eeRequired":"true"^)",
                 "invalid type: string \"true\", expected a boolean");
  expect_failure(R"({"securityFloor":{"e2eeRequired":1^)",
                 "invalid type: integer `1`, expected a boolean");
  expect_failure(R"({"securityFloor":{"e2eeRequired":trux^)", "expected ident");
  // The features map.
  expect_failure(R"({"features":null^)", "invalid type: null, expected a map");
  expect_failure(R"({"features":^[])", "invalid type: sequence, expected a map");
  expect_failure(R"({"features":{"a":1^)", "invalid type: integer `1`, expected a boolean");
  expect_failure(R"({"features":{"a":null^)", "invalid type: null, expected a boolean");
  // Feature names must be JSON strings, and the reader stops on the offending key.
  expect_failure(R"({"features":{1^:true})", "key must be a string");
  // issuedAt.
  expect_failure(R"({"issuedAt":nul^)", "EOF while parsing a value");
  expect_failure(R"({"issuedAt":ni^l)", "expected ident");
  expect_failure(R"({"issuedAt":true^)", "invalid type: boolean `true`, expected " + u64);
  expect_failure(R"({"issuedAt":2.5^)", "invalid type: floating point `2.5`, expected " + u64);
  // Syntax between members.
  expect_failure(R"({"endpoints" 5^)", "expected `:`");
  expect_failure(R"({"features":{} "^x")", "expected `,` or `}`");
  expect_failure(R"({"endpoints":["c" "^w")", "expected `,` or `]`");
}

TEST(ClientConfig, WrittenForm) {
  // expected_required has no features and no issuedAt, so features is written as {} and issuedAt
  // is left out.
  ClientBootstrapConfig c = expected_required();
  EXPECT_EQ(client_config_to_json(c),
            R"({"endpoints":{"chatOrigin":"c","wsUrl":"w","downloadOrigin":"d"},)"
            R"("limits":{"maxKorvoBytes":3,"chunkBytes":2,"boxTtlHours":1},"features":{},)"
            R"("versions":{"desktopLatest":"dl","desktopMin":"dm","androidLatest":"al",)"
            R"("androidMin":"am"},"securityFloor":{"e2eeRequired":true,"korvoV1Required":false,)"
            R"("relayOnlyCalls":true,"allowIpEndpoints":false}})");
  c.issued_at = 18446744073709551615u;
  c.features = {{"zeta", true}, {"alpha", false}};
  // On writing, the quote and backslash are escaped, while the non-ASCII UTF-8 bytes pass through
  // unescaped.
  c.endpoints.chat_origin = "quote\" back\\ \xc3\xa9";
  const std::string written = client_config_to_json(c);
  EXPECT_NE(written.find(R"("chatOrigin":"quote\" back\\ )"
                         "\xc3\xa9"
                         R"(")"),
            std::string::npos);
  EXPECT_NE(written.find(R"("features":{"alpha":false,"zeta":true})"), std::string::npos);
  // issuedAt comes last and is written in full decimal.
  EXPECT_TRUE(written.ends_with(R"(,"issuedAt":18446744073709551615})"));
  // What is written reads back to the same record.
  EXPECT_EQ(parse_ok(written), c);
}

}  // namespace
}  // namespace korvo
