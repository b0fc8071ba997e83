#include "json/json_messages.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <system_error>

#include "base/utf8.h"

namespace korvo::json {
namespace {

// An inclusive range: first and last are both escaped.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

// The lookup in shown_escaped needs these entries sorted by first and not overlapping.
constexpr CodePointRange kEscapedRanges[] = {
#include "json/json_escape_table.inc"
};

bool shown_escaped(char32_t cp) {
  // ASCII is decided without the table: only controls below 0x20 and DEL are escaped.
  if (cp < 0x80) {
    return cp < 0x20 || cp == 0x7F;
  }
  // upper_bound finds the first range starting after cp, so only the range before it can contain
  // cp: for ranges [a, b] and [c, d] with a <= cp < c, the answer is cp <= b. A cp below every
  // first lands on the beginning and is not escaped.
  auto it = std::upper_bound(std::begin(kEscapedRanges), std::end(kEscapedRanges), cp,
                             [](char32_t c, const CodePointRange& r) { return c < r.first; });
  return it != std::begin(kEscapedRanges) && cp <= std::prev(it)->last;
}

}  // namespace

std::string_view syntax_message(JsonSyntax syntax) {
  switch (syntax) {
    case JsonSyntax::kEofWhileParsingList:
      return "EOF while parsing a list";
    case JsonSyntax::kEofWhileParsingObject:
      return "EOF while parsing an object";
    case JsonSyntax::kEofWhileParsingString:
      return "EOF while parsing a string";
    case JsonSyntax::kEofWhileParsingValue:
      return "EOF while parsing a value";
    case JsonSyntax::kExpectedColon:
      return "expected `:`";
    case JsonSyntax::kExpectedListCommaOrEnd:
      return "expected `,` or `]`";
    case JsonSyntax::kExpectedObjectCommaOrEnd:
      return "expected `,` or `}`";
    case JsonSyntax::kExpectedSomeIdent:
      return "expected ident";
    case JsonSyntax::kExpectedSomeValue:
      return "expected value";
    case JsonSyntax::kInvalidEscape:
      return "invalid escape";
    case JsonSyntax::kInvalidNumber:
      return "invalid number";
    case JsonSyntax::kNumberOutOfRange:
      return "number out of range";
    case JsonSyntax::kInvalidUnicodeCodePoint:
      return "invalid unicode code point";
    case JsonSyntax::kControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case JsonSyntax::kKeyMustBeAString:
      return "key must be a string";
    case JsonSyntax::kLoneLeadingSurrogateInHexEscape:
      return "lone leading surrogate in hex escape";
    case JsonSyntax::kTrailingComma:
      return "trailing comma";
    case JsonSyntax::kTrailingCharacters:
      return "trailing characters";
    case JsonSyntax::kUnexpectedEndOfHexEscape:
      return "unexpected end of hex escape";
    case JsonSyntax::kRecursionLimitExceeded:
      return "recursion limit exceeded";
  }
  // Reached only for a value outside the enumerators, since the switch covers every one.
  return "";
}

std::string missing_field_message(std::string_view key) {
  return fmt::format("missing field `{}`", key);
}

std::string duplicate_field_message(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}

std::string invalid_type_message(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value_message(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length_message(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string record_kind_text(std::string_view name) { return fmt::format("struct {}", name); }

std::string record_length_text(std::string_view name, std::size_t field_count) {
  return fmt::format("struct {} with {} elements", name, field_count);
}

std::string found_bool(bool value) { return fmt::format("boolean `{}`", value); }

std::string found_unsigned(std::uint64_t value) { return fmt::format("integer `{}`", value); }

std::string found_signed(std::int64_t value) { return fmt::format("integer `{}`", value); }

std::string found_float(double value) {
  return fmt::format("floating point `{}`", format_float(value));
}

std::string found_string(std::string_view text) {
  std::string out = "string \"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    // On success decode_utf8 moves pos past the sequence it decoded; the failure branch steps one
    // byte itself, so the loop always advances.
    std::optional<char32_t> decoded = decode_utf8(text, pos);
    if (!decoded) {  // not reachable for strings the reader produced; show the byte
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[pos]));
      ++pos;
      continue;
    }
    char32_t cp = *decoded;
    switch (cp) {
      // Inside this switch, continue moves on to the next code point and skips the escape check
      // below.
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (shown_escaped(cp)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
    } else {
      append_utf8(out, cp);
    }
  }
  out += '"';
  return out;
}

std::string format_float(double value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value < 0 ? "-inf" : "inf";
  }
  // Shortest round-trip digits in scientific form: [-]d[.ddd]e[+-]xx.
  std::array<char, 64> buf{};
  // Scientific format without a precision gives the shortest digits that read back to the same
  // double, e.g. 123.456 as 1.23456e+02.
  auto [end, ec] =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  // Scientific output always contains an 'e', so e is a valid position.
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') {
      digits += c;
    }
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // from_chars accepts a leading '-' but not '+', so the '+' is dropped first.
  if (!exp_text.empty() && exp_text.front() == '+') {
    exp_text.remove_prefix(1);
  }
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  const int count = static_cast<int>(digits.size());
  // 1e-7 arrives as digits "1" with exponent -7, giving "0.", then 6 zeros, then "1": 0.0000001.
  // 0.5 has exponent -1 and gets no zeros.
  if (exponent < 0) {  // 0.000ddd
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else if (exponent >= count - 1) {  // ddd000.0
    // 1.8446744073709552e+19 has 17 digits and exponent 19, so 3 zeros follow the digits before
    // ".0". -0.0 arrives as digits "0" with exponent 0 and its sign already written, giving -0.0.
    out += digits;
    out.append(static_cast<std::size_t>(exponent - (count - 1)), '0');
    out += ".0";
  } else {  // dd.dd
    // The exponent plus one is the number of digits left of the point: 1.23456e+02 splits into
    // "123" and "456".
    out += digits.substr(0, static_cast<std::size_t>(exponent) + 1);
    out += '.';
    out += digits.substr(static_cast<std::size_t>(exponent) + 1);
  }
  return out;
}

}  // namespace korvo::json
