// JsonReader: the strict JSON reader, one pass over a text held by the caller.
//
// The reader borrows the text (the caller keeps it alive) and reads values one after another from
// where the last one stopped. It is what record decoding (json_record.h) and parse_json_value are
// built on; most code uses those and never touches a JsonReader directly. One thread at a time.
//
// Rules, the same for every value:
//   - White space is space, tab, line feed and carriage return, and may stand around any token.
//   - Every failure is a JsonError with a text from the catalogue (json_messages.h) and the line
//     and column where reading stopped: lines count line feeds from 1, columns count bytes since
//     the last line feed (0 when nothing of the line was read). A failure met at a character
//     names that character's column; one found once a value was read names the column of the
//     value's last byte (a record's missing field: its closing brace).
//   - A value of another kind than asked fails with "invalid type: {found}, expected {kind}"; a
//     character that cannot start any value fails with "expected value".
//   - Strings that are kept (values and member names) have their escapes resolved and must be
//     valid UTF-8; surrogate escapes must pair.
//   - Unsigned integers are 0 to 18446744073709551615 written without fraction or exponent; -1 to
//     -9223372036854775808 fail with "invalid value: integer `{}`, expected u64"; fractions,
//     exponents, -0 and integers beyond both ranges are floating point.
//   - skip_value drops a value of any depth without recursion (what it checks: see there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/json_error.h"
#include "json/json_messages.h"
#include "json/json_value.h"

namespace korvo::json {

class RecordReading;

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;

  // One value of the named kind; the expected text of a kind mismatch is given in brackets.
  Result<std::string, JsonError> read_string();                    // ["a string"]
  Result<std::uint64_t, JsonError> read_u64();                     // ["u64"]
  Result<bool, JsonError> read_bool();                             // ["a boolean"]
  Result<std::vector<std::string>, JsonError> read_string_list();  // ["a sequence"]
  Result<std::vector<std::uint64_t>, JsonError> read_u64_list();   // ["a sequence"]
  // An object of booleans; a repeated name replaces the earlier value.  ["a map"]
  Result<std::map<std::string, bool>, JsonError> read_bool_map();
  // Any value, nested up to 127 levels ("recursion limit exceeded" beyond).
  Result<JsonValue, JsonError> read_value();

  // For optional values: consumes `null` and returns true, or returns false when another value
  // follows (only white space is consumed then). A token starting with `n` that is not `null`
  // fails with "expected ident".
  Result<bool, JsonError> read_null();

  // Reads and drops one value of any shape and depth. Only its form is checked: escapes must be
  // well-formed (a lone surrogate escape passes), numbers are not converted (so never out of
  // range), and string bytes are not checked for UTF-8.
  Result<void, JsonError> skip_value();

  // After the top-level value: only white space may follow ("trailing characters").
  Result<void, JsonError> finish();

  // Byte offset of the next unread byte.
  std::size_t offset() const { return pos_; }

 private:
  friend class RecordReading;

  struct Number {
    JsonNumber::Kind kind;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double d = 0;
  };
  enum class Want { kU64, kAny };
  struct Frame;

  // Scanning.
  std::optional<char> skip_white_space();  // the next byte after white space, not consumed
  std::optional<char> peek() const;
  char peek_or_nul() const;
  void eat() { ++pos_; }
  std::optional<char> next();

  // Errors. `here` points after the last consumed byte, `peeked` at the next one. Errors without
  // a position (line 0) get the current position from fix_position, as each value ends.
  JsonError error_here(JsonSyntax syntax) const;
  JsonError error_peeked(JsonSyntax syntax) const;
  JsonError error_at(std::size_t index, std::string message) const;
  JsonError fix_position(JsonError error) const;
  static JsonError unpositioned(std::string message);
  JsonError peek_invalid_type(std::string_view expected);

  // Pieces of values.
  Result<void, JsonError> parse_ident(std::string_view rest);
  Result<Number, JsonError> parse_number(bool positive);
  Result<Number, JsonError> parse_number_tail(bool positive, std::uint64_t significand,
                                              std::size_t start, bool overflowed);
  Result<double, JsonError> parse_float(bool positive, std::size_t start);
  Result<std::string, JsonError> parse_string_body();  // after the opening quote
  Result<void, JsonError> parse_escape(std::string& out);
  Result<std::uint16_t, JsonError> decode_hex_escape();
  Result<void, JsonError> ignore_string_body();
  Result<void, JsonError> ignore_escape();
  Result<void, JsonError> ignore_number();  // after an optional '-'
  Result<void, JsonError> ignore_decimal();
  Result<void, JsonError> ignore_exponent();

  // Containers. The next element / key, or nothing at the end; checks commas and trailing commas.
  Result<bool, JsonError> has_next_element(bool& first);
  Result<std::optional<std::string>, JsonError> next_key(bool& first);
  Result<void, JsonError> parse_colon();
  Result<void, JsonError> end_array();
  Result<void, JsonError> end_object();
  Result<void, JsonError> enter();  // nesting limit for read_value and records
  void leave() { ++remaining_depth_; }

  // After a peeked '[' or '{': the elements or members up to the closing bracket or brace, each
  // through the callback (`read_member` gets the key and reads the value after the colon).
  template <typename T, typename ReadElement>
  Result<std::vector<T>, JsonError> read_elements(ReadElement read_element);
  template <typename ReadMember>
  Result<void, JsonError> read_members(ReadMember read_member);
  template <typename T, typename ReadElement>
  Result<std::vector<T>, JsonError> read_list(ReadElement read_element);
  Result<JsonValue, JsonError> read_any();

  std::string_view text_;
  std::size_t pos_ = 0;
  int remaining_depth_ = 128;
};

}  // namespace korvo::json
