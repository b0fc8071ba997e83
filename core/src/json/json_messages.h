// The reader's message catalogue: every text that a JSON reading failure can carry.
//
// Every place that reports a reading failure takes its text from here, so the texts exist once.
// Messages never include the position; JsonError::text() appends " at line {} column {}".
// Pure functions and constants; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvo::json {

// Fixed texts of malformed JSON.
enum class JsonSyntax {
  kEofWhileParsingList,                 // "EOF while parsing a list"
  kEofWhileParsingObject,               // "EOF while parsing an object"
  kEofWhileParsingString,               // "EOF while parsing a string"
  kEofWhileParsingValue,                // "EOF while parsing a value"
  kExpectedColon,                       // "expected `:`"
  kExpectedListCommaOrEnd,              // "expected `,` or `]`"
  kExpectedObjectCommaOrEnd,            // "expected `,` or `}`"
  kExpectedSomeIdent,                   // "expected ident"
  kExpectedSomeValue,                   // "expected value"
  kInvalidEscape,                       // "invalid escape"
  kInvalidNumber,                       // "invalid number"
  kNumberOutOfRange,                    // "number out of range"
  kInvalidUnicodeCodePoint,             // "invalid unicode code point"
  kControlCharacterWhileParsingString,  // "control character (\u0000-\u001F) found while ..."
  kKeyMustBeAString,                    // "key must be a string"
  kLoneLeadingSurrogateInHexEscape,     // "lone leading surrogate in hex escape"
  kTrailingComma,                       // "trailing comma"
  kTrailingCharacters,                  // "trailing characters"
  kUnexpectedEndOfHexEscape,            // "unexpected end of hex escape"
  kRecursionLimitExceeded,              // "recursion limit exceeded"
};

std::string_view syntax_message(JsonSyntax syntax);

// Texts of values that are well-formed JSON but do not fit what was asked for.
std::string missing_field_message(std::string_view key);    // "missing field `{}`"
std::string duplicate_field_message(std::string_view key);  // "duplicate field `{}`"
std::string invalid_type_message(std::string_view found,
                                 std::string_view expected);  // "invalid type: {}, expected {}"
std::string invalid_value_message(std::string_view found,
                                  std::string_view expected);  // "invalid value: {}, expected {}"
std::string invalid_length_message(std::size_t length,
                                   std::string_view expected);  // "invalid length {}, expected {}"

// The "expected" part for the value kinds the reader knows.
inline constexpr std::string_view kExpectString = "a string";
inline constexpr std::string_view kExpectU64 = "u64";
inline constexpr std::string_view kExpectBool = "a boolean";
inline constexpr std::string_view kExpectMap = "a map";
inline constexpr std::string_view kExpectSequence = "a sequence";

// Records: "struct {name}" and "struct {name} with {count} elements".
std::string record_kind_text(std::string_view name);
std::string record_length_text(std::string_view name, std::size_t field_count);

// The "found" part: what stood in the text.
inline constexpr std::string_view kFoundNull = "null";
inline constexpr std::string_view kFoundSequence = "sequence";
inline constexpr std::string_view kFoundMap = "map";
std::string found_bool(bool value);               // "boolean `true`"
std::string found_unsigned(std::uint64_t value);  // "integer `5`"
std::string found_signed(std::int64_t value);     // "integer `-5`"
std::string found_float(double value);            // "floating point `1.0`"
std::string found_string(std::string_view text);  // "string \"a\\\"b\"": quoted, with escapes

// A double in the shortest decimal form that reads back to the same value, never with an exponent,
// and with ".0" appended when it has no decimal point: 1.0, -0.0, 0.5, 18446744073709552000.0.
std::string format_float(double value);

}  // namespace korvo::json
