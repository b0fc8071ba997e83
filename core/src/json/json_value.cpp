/*
 * Implements JsonNumber and JsonValue. A number stores its kind, one slot per kind and its source
 * text, and the kind decides which slot is read and compared. A value is tagged with its Kind and
 * keeps a separate member for each kind, holding children in vectors. Building an object collapses
 * repeated keys, and set keeps keys unique afterwards, so find can stop at the first match.
 * parse_json_value runs a JsonReader over the text and then requires only white space to remain.
 * describe_value and invalid_type_text turn a value into the same message fragments the reader
 * uses.
 */
#include "json/json_value.h"

#include <fmt/format.h>

#include <cassert>
#include <limits>
#include <unordered_map>
#include <utility>

#include "json/json_messages.h"
#include "json/json_reader.h"

namespace korvo::json {

// ---------------------------------------------------------------------------------------------
// JsonNumber

JsonNumber JsonNumber::from_u64(std::uint64_t value) {
  JsonNumber n;
  n.kind_ = Kind::kUnsigned;
  n.u_ = value;
  // The source is the plain decimal form, for example "5" for 5.
  n.source_ = fmt::format("{}", value);
  return n;
}

JsonNumber JsonNumber::from_i64(std::int64_t value) {
  // Sending non-negative values through from_u64 makes from_i64(5) equal from_u64(5), since
  // operator== first compares kinds.
  if (value >= 0) return from_u64(static_cast<std::uint64_t>(value));
  JsonNumber n;
  n.kind_ = Kind::kSigned;
  n.i_ = value;
  n.source_ = fmt::format("{}", value);
  return n;
}

JsonNumber JsonNumber::from_double(double value) {
  JsonNumber n;
  n.kind_ = Kind::kFloat;
  n.d_ = value;
  n.source_ = format_float(value);
  return n;
}

// The three slots are stored as given and not checked against each other; only the slot matching
// `kind` is read afterwards.
JsonNumber JsonNumber::parsed(Kind kind, std::uint64_t u, std::int64_t i, double d,
                              std::string source) {
  JsonNumber n;
  n.kind_ = kind;
  n.u_ = u;
  n.i_ = i;
  n.d_ = d;
  n.source_ = std::move(source);
  return n;
}

std::optional<std::uint64_t> JsonNumber::as_u64() const {
  // Floats never convert, even 1.0, and negative values give nullopt.
  if (kind_ == Kind::kUnsigned) return u_;
  return std::nullopt;
}

std::optional<std::int64_t> JsonNumber::as_i64() const {
  if (kind_ == Kind::kSigned) return i_;
  // An unsigned value above 2^63 - 1 cannot be represented as int64, so it yields nullopt.
  if (kind_ == Kind::kUnsigned &&
      u_ <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(u_);
  }
  return std::nullopt;
}

double JsonNumber::as_double() const {
  switch (kind_) {
    case Kind::kUnsigned:
      // Large values round in the conversion; for example, 2^64 - 1 becomes 2^64 as a double.
      return static_cast<double>(u_);
    case Kind::kSigned:
      return static_cast<double>(i_);
    case Kind::kFloat:
      break;
  }
  return d_;
}

std::string JsonNumber::describe() const {
  switch (kind_) {
    case Kind::kUnsigned:
      return found_unsigned(u_);
    case Kind::kSigned:
      return found_signed(i_);
    case Kind::kFloat:
      break;
  }
  return found_float(d_);
}

// Source text is ignored, so "1E2" and "100.0" are equal (both float 100), while unsigned 1 and
// float 1.0 differ by kind.
bool JsonNumber::operator==(const JsonNumber& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::kUnsigned:
      return u_ == other.u_;
    case Kind::kSigned:
      return i_ == other.i_;
    case Kind::kFloat:
      break;
  }
  // Floats compare with IEEE ==, so -0.0 equals 0.0.
  return d_ == other.d_;
}

// ---------------------------------------------------------------------------------------------
// JsonValue

JsonValue::JsonValue() = default;
// These special members are defined here, where JsonMember is a complete type, because Object
// holds JsonMember by value.
JsonValue::~JsonValue() = default;
JsonValue::JsonValue(const JsonValue& other) = default;
JsonValue::JsonValue(JsonValue&& other) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue& other) = default;
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;

JsonValue JsonValue::null() { return JsonValue(); }

JsonValue JsonValue::boolean(bool value) {
  JsonValue v;
  v.kind_ = Kind::kBool;
  v.bool_ = value;
  return v;
}

JsonValue JsonValue::number(JsonNumber value) {
  JsonValue v;
  v.kind_ = Kind::kNumber;
  v.number_ = std::move(value);
  return v;
}

JsonValue JsonValue::string(std::string value) {
  JsonValue v;
  v.kind_ = Kind::kString;
  v.string_ = std::move(value);
  return v;
}

JsonValue JsonValue::array() { return array(Array()); }

JsonValue JsonValue::array(Array items) {
  JsonValue v;
  v.kind_ = Kind::kArray;
  v.items_ = std::move(items);
  return v;
}

JsonValue JsonValue::object() { return object(Object()); }

// For example, members a:1, b:2, a:3 give slot_of {a:0, b:1}, first [0,1] and last [2,1],
// producing a:3 then b:2.
JsonValue JsonValue::object(Object members) {
  JsonValue v;
  v.kind_ = Kind::kObject;
  // Each key keeps the slot of its first appearance and takes the value of its last one.
  std::unordered_map<std::string_view, std::size_t> slot_of;  // views into `members` keys
  std::vector<std::size_t> first;
  std::vector<std::size_t> last;
  slot_of.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    // first.size() is the number of slots made so far, so it is the slot number for a new key.
    auto [it, inserted] = slot_of.emplace(members[i].key, first.size());
    if (inserted) {
      first.push_back(i);
      last.push_back(i);
    } else {
      last[it->second] = i;
    }
  }
  slot_of.clear();  // the views die with the moves below
  v.members_.reserve(first.size());
  for (std::size_t slot = 0; slot < first.size(); ++slot) {
    // When a key occurs once, first and last name the same element; its key and its value are
    // moved out separately.
    v.members_.push_back(
        JsonMember{std::move(members[first[slot]].key), std::move(members[last[slot]].value)});
  }
  return v;
}

bool JsonValue::as_bool() const {
  assert(is_bool());
  return bool_;
}

const JsonNumber& JsonValue::as_number() const {
  assert(is_number());
  return number_;
}

const std::string& JsonValue::as_string() const {
  assert(is_string());
  return string_;
}

const JsonValue::Array& JsonValue::as_array() const {
  assert(is_array());
  return items_;
}

const JsonValue::Object& JsonValue::as_object() const {
  assert(is_object());
  return members_;
}

// A linear scan; keys are unique once built by object() or set, so the first match is the only
// one.
const JsonValue* JsonValue::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  for (const JsonMember& m : members_) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

// An existing key keeps its position, so setting "b" twice leaves it ahead of a later "a".
void JsonValue::set(std::string key, JsonValue value) {
  assert(is_object());
  for (JsonMember& m : members_) {
    if (m.key == key) {
      m.value = std::move(value);
      return;
    }
  }
  members_.push_back(JsonMember{std::move(key), std::move(value)});
}

void JsonValue::push_back(JsonValue value) {
  assert(is_array());
  items_.push_back(std::move(value));
}

bool JsonValue::operator==(const JsonValue& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::kNull:
      return true;
    case Kind::kBool:
      return bool_ == other.bool_;
    case Kind::kNumber:
      return number_ == other.number_;
    case Kind::kString:
      return string_ == other.string_;
    case Kind::kArray:
      // Arrays and objects compare element by element through vector ==, so member order matters:
      // {"a":1,"b":2} differs from {"b":2,"a":1}.
      return items_ == other.items_;
    case Kind::kObject:
      break;
  }
  return members_ == other.members_;
}

// ---------------------------------------------------------------------------------------------

Result<JsonValue, JsonError> parse_json_value(std::string_view text) {
  JsonReader reader(text);
  KORVO_ASSIGN_OR_RETURN(JsonValue value, reader.read_value());
  // finish is what rejects anything other than white space after the value.
  KORVO_RETURN_IF_ERROR(reader.finish());
  return value;
}

// Arrays and objects are described by kind only, without their contents.
std::string describe_value(const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::kNull:
      return std::string(kFoundNull);
    case JsonValue::Kind::kBool:
      return found_bool(value.as_bool());
    case JsonValue::Kind::kNumber:
      return value.as_number().describe();
    case JsonValue::Kind::kString:
      return found_string(value.as_string());
    case JsonValue::Kind::kArray:
      return std::string(kFoundSequence);
    case JsonValue::Kind::kObject:
      break;
  }
  return std::string(kFoundMap);
}

// The message carries no position, unlike the reader's errors.
std::string invalid_type_text(const JsonValue& value, std::string_view expected) {
  return invalid_type_message(describe_value(value), expected);
}

}  // namespace korvo::json
