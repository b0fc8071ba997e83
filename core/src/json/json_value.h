// JsonValue: a generic JSON document, for data whose shape is checked by its user (command
// arguments) rather than by a record schema.
//
// A value owns its whole tree; copies are deep. Any thread, one value per thread at a time.
//
// Numbers keep their kind as read: an unsigned integer (0 to 2^64 - 1), a negative integer
// (-1 to -2^63) or a floating-point value (fractions, exponents, -0 and integers beyond those
// ranges), together with the text they were written as.
//
// Objects keep their members in the order of first appearance. A key that appears again replaces
// the earlier value in place, so every key occurs once.
//
// parse_json_value accepts nesting up to 127 arrays or objects deep and fails beyond that with
// "recursion limit exceeded"; this bounds the recursion of copies, comparisons and destruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/json_error.h"

namespace korvo::json {

class JsonNumber {
 public:
  enum class Kind { kUnsigned, kSigned, kFloat };

  static JsonNumber from_u64(std::uint64_t value);
  static JsonNumber from_i64(std::int64_t value);  // kUnsigned when value >= 0
  static JsonNumber from_double(double value);
  // As read from a document: `source` is the number's text.
  static JsonNumber parsed(Kind kind, std::uint64_t u, std::int64_t i, double d,
                           std::string source);

  Kind kind() const { return kind_; }
  std::optional<std::uint64_t> as_u64() const;  // a kUnsigned value only
  std::optional<std::int64_t> as_i64() const;   // kSigned, or kUnsigned up to 2^63 - 1
  double as_double() const;                     // any kind, converted
  // The text as written in the document; for numbers built in code, their canonical form.
  const std::string& source() const { return source_; }

  // The reader's description: "integer `5`", "integer `-5`" or "floating point `1.0`".
  std::string describe() const;

  bool operator==(const JsonNumber& other) const;  // same kind and value (source ignored)

 private:
  Kind kind_ = Kind::kUnsigned;
  std::uint64_t u_ = 0;
  std::int64_t i_ = 0;
  double d_ = 0;
  std::string source_ = "0";
};

struct JsonMember;

class JsonValue {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  using Array = std::vector<JsonValue>;
  using Object = std::vector<JsonMember>;

  JsonValue();  // null
  ~JsonValue();
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;

  static JsonValue null();
  static JsonValue boolean(bool value);
  static JsonValue number(JsonNumber value);
  static JsonValue string(std::string value);
  static JsonValue array();
  static JsonValue array(Array items);
  static JsonValue object();
  static JsonValue object(Object members);  // later duplicates replace earlier ones

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  bool is_bool() const { return kind_ == Kind::kBool; }
  bool is_number() const { return kind_ == Kind::kNumber; }
  bool is_string() const { return kind_ == Kind::kString; }
  bool is_array() const { return kind_ == Kind::kArray; }
  bool is_object() const { return kind_ == Kind::kObject; }

  // Accessors; each requires the matching kind.
  bool as_bool() const;
  const JsonNumber& as_number() const;
  const std::string& as_string() const;
  const Array& as_array() const;
  const Object& as_object() const;

  // The member `key` of an object (exact, case-sensitive), or nullptr when absent or not an object.
  const JsonValue* find(std::string_view key) const;

  // Sets `key` in an object (replacing an existing value in place); requires an object.
  void set(std::string key, JsonValue value);
  // Appends to an array; requires an array.
  void push_back(JsonValue value);

  bool operator==(const JsonValue& other) const;

 private:
  Kind kind_ = Kind::kNull;
  bool bool_ = false;
  JsonNumber number_;
  std::string string_;
  Array items_;
  Object members_;
};

struct JsonMember {
  std::string key;
  JsonValue value;
  bool operator==(const JsonMember& other) const = default;
};

// Reads one whole JSON text: white space around the value is allowed, anything else after it fails
// with "trailing characters". Errors carry the catalogue's texts and positions.
Result<JsonValue, JsonError> parse_json_value(std::string_view text);

// What a value is, in the reader's words: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence" or "map".
std::string describe_value(const JsonValue& value);

// "invalid type: {describe_value(value)}, expected {expected}", e.g. for a command argument of the
// wrong kind: invalid_type_text(JsonValue::number(JsonNumber::from_u64(5)), kExpectString) is
// "invalid type: integer `5`, expected a string". Carries no position.
std::string invalid_type_text(const JsonValue& value, std::string_view expected);

}  // namespace korvo::json
