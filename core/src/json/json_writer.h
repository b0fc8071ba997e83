// JsonWriter: compact JSON text, built token by token.
//
// No white space anywhere; commas and colons are placed by the writer. Members are written in the
// order the caller writes them. Strings are escaped thus: `"` and `\` with a backslash; U+0008,
// U+0009, U+000A, U+000C and U+000D as \b \t \n \f \r; every other character below U+0020 as \u00
// and two lowercase hex digits; everything else, U+007F and all non-ASCII included, as its UTF-8
// bytes unchanged (the solidus is not escaped). Text that is not valid UTF-8 has each ill-formed
// sequence replaced by U+FFFD, so the output is always valid JSON.
//
// Misuse (a value where a key is due, unbalanced ends) is a programming error caught by assert.
// One writer per thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.h"

namespace korvo::json {

class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);  // inside an object, before each value
  JsonWriter& string(std::string_view text);
  JsonWriter& u64(std::uint64_t value);
  JsonWriter& i64(std::int64_t value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();
  // A complete JSON text written as it is (e.g. a record another writer produced).
  JsonWriter& raw(std::string_view json);
  // A generic value; numbers are written in the form they were read in (a non-finite number made
  // in code is written as null).
  JsonWriter& value(const JsonValue& value);

  // The text so far; complete once every begin has its end.
  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  struct Open {
    bool object = false;     // an object (else an array)
    bool empty = true;       // nothing written in it yet
    bool after_key = false;  // a key has been written, its value is due
  };
  void before_value();

  std::string out_;
  std::vector<Open> open_;  // the containers not yet ended, innermost last
};

// Appends `text` as a JSON string (with its quotes), escaped as above.
void append_json_string(std::string& out, std::string_view text);

// `text` as a JSON string.
std::string json_string(std::string_view text);

// A generic value as compact JSON.
std::string to_json(const JsonValue& value);

}  // namespace korvo::json
