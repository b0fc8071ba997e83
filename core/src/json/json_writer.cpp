/*
 * Builds compact JSON text into one string by appending tokens, while a stack of open containers
 * decides where commas go and whether a key or a value is due. Each value method first calls
 * before_value, which writes an array's separating comma or consumes an object's pending key; in
 * objects the comma is written by key instead. value walks a JsonValue recursively through these
 * same methods. append_json_string does all string escaping and replaces ill-formed UTF-8 with
 * U+FFFD. json_string and to_json are one-shot wrappers around it and the writer.
 */
#include "json/json_writer.h"

#include <fmt/format.h>

#include <cassert>
#include <cmath>

#include "base/utf8.h"

namespace korvo::json {

// With no open container, only one top-level value is allowed, checked by the output still being
// empty. Inside an object, key has already written any comma, so this only clears the pending key.
// Inside an array, this writes a comma before every element but the first.
void JsonWriter::before_value() {
  if (open_.empty()) {
    assert(out_.empty() && "one top-level value per writer");
    return;
  }
  Open& top = open_.back();
  if (top.object) {
    assert(top.after_key && "a key is due before each value in an object");
    top.after_key = false;
    return;
  }
  // For ["x",1], the string sees empty true and writes no comma, then the 1 sees empty false and
  // gets one.
  if (!top.empty) out_ += ',';
  top.empty = false;
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  // The fields are object, empty and after_key: an object with no members and no pending key.
  open_.push_back(Open{true, true, false});
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  // Closing an object whose last key has no value yet fails the assert.
  assert(!open_.empty() && open_.back().object && !open_.back().after_key);
  open_.pop_back();
  out_ += '}';
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  open_.push_back(Open{false, true, false});
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  assert(!open_.empty() && !open_.back().object);
  open_.pop_back();
  out_ += ']';
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  assert(!open_.empty() && open_.back().object && !open_.back().after_key);
  Open& top = open_.back();
  // Members are separated before the key rather than the value, because before_value skips the
  // comma inside objects.
  if (!top.empty) out_ += ',';
  top.empty = false;
  top.after_key = true;
  append_json_string(out_, name);
  out_ += ':';
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
  return *this;
}

JsonWriter& JsonWriter::u64(std::uint64_t value) {
  before_value();
  // "{}" writes the full decimal form, for example 18446744073709551615 for the largest value.
  fmt::format_to(std::back_inserter(out_), "{}", value);
  return *this;
}

JsonWriter& JsonWriter::i64(std::int64_t value) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", value);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}

// The text is appended unchecked; only the separator is handled.
JsonWriter& JsonWriter::raw(std::string_view json) {
  before_value();
  out_ += json;
  return *this;
}

JsonWriter& JsonWriter::value(const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::kNull:
      return null();
    case JsonValue::Kind::kBool:
      return boolean(value.as_bool());
    case JsonValue::Kind::kNumber: {
      const JsonNumber& n = value.as_number();
      // Non-finite floats have no JSON form, so they become null. Every other number goes out as
      // its source text, which keeps forms such as 1.50 and -0 as read.
      if (n.kind() == JsonNumber::Kind::kFloat && !std::isfinite(n.as_double())) return null();
      return raw(n.source());
    }
    case JsonValue::Kind::kString:
      return string(value.as_string());
    case JsonValue::Kind::kArray:
      begin_array();
      for (const JsonValue& item : value.as_array()) this->value(item);
      return end_array();
    case JsonValue::Kind::kObject:
      // Objects are written after the switch.
      break;
  }
  begin_object();
  for (const JsonMember& m : value.as_object()) {
    key(m.key);
    this->value(m.value);
  }
  return end_object();
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    // A byte at or above 0x80 starts a multi-byte sequence. When it is valid, decode_utf8 moves
    // pos past it and the bytes are copied unchanged.
    if (c >= 0x80) {
      std::size_t start = pos;
      if (decode_utf8(text, pos)) {
        out.append(text.substr(start, pos - start));
      } else {
        // Not UTF-8: one U+FFFD per maximal ill-formed subpart, as the lossy decoder makes them.
        std::size_t end = start + 1;
        // The bad run grows until an ASCII byte or a position where a valid sequence starts. probe
        // is a copy, so a successful decode does not move end. For example, a lone "\xe2\x82" at
        // the end becomes one U+FFFD.
        while (end < text.size()) {
          std::size_t probe = end;
          if (static_cast<unsigned char>(text[end]) < 0x80 || decode_utf8(text, probe)) break;
          ++end;
        }
        out += to_utf8_lossy(text.substr(start, end - start));
        pos = end;
      }
      continue;
    }
    // Each ASCII byte consumes one position before it is escaped.
    ++pos;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          // This includes '/' and 0x7F.
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

std::string to_json(const JsonValue& value) {
  JsonWriter writer;
  writer.value(value);
  return writer.take();
}

}  // namespace korvo::json
