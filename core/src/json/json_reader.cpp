#include "json/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>

#include "base/utf8.h"
#include "json/json_messages.h"

namespace korvo::json {
namespace {

// ASCII digits only. Bytes from a multi-byte UTF-8 sequence are never digits, whatever their
// signedness.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a non-hex byte, so decode_hex_escape can detect a bad digit with a sign test.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Scanning and positions

std::optional<char> JsonReader::skip_white_space() {
  // Stops on the first byte that is not white space without consuming it. At the end of text it
  // returns nullopt and leaves pos_ equal to the size.
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
    ++pos_;
  }
  return std::nullopt;
}

std::optional<char> JsonReader::peek() const {
  if (pos_ < text_.size()) return text_[pos_];
  return std::nullopt;
}

// Using '\0' at the end lets callers compare against digits and punctuation without checking for
// the end first. Callers that must tell the end from a real NUL byte use peek instead.
char JsonReader::peek_or_nul() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

std::optional<char> JsonReader::next() {
  if (pos_ < text_.size()) return text_[pos_++];
  return std::nullopt;
}

JsonError JsonReader::error_at(std::size_t index, std::string message) const {
  std::string_view before = text_.substr(0, index);
  std::size_t last_feed = before.rfind('\n');
  std::size_t start_of_line = last_feed == std::string_view::npos ? 0 : last_feed + 1;
  auto lines =
      std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(start_of_line), '\n');
  return JsonError{std::move(message), 1 + static_cast<std::size_t>(lines), index - start_of_line};
}

// Using pos_ as the index gives the column of the last consumed byte, so the error names the byte
// just read.
JsonError JsonReader::error_here(JsonSyntax syntax) const {
  return error_at(pos_, std::string(syntax_message(syntax)));
}

// Adds one to name the column of the next, unconsumed byte. The index is clamped to the text size,
// so at the end of text it names the end. Example: text "[x" with pos_ 1 gives index 2, column 2.
JsonError JsonReader::error_peeked(JsonSyntax syntax) const {
  return error_at(std::min(text_.size(), pos_ + 1), std::string(syntax_message(syntax)));
}

// A positioned error passes through unchanged, so as an error travels outward through nested
// containers, the innermost position is kept.
JsonError JsonReader::fix_position(JsonError error) const {
  if (error.line != 0) return error;
  return error_at(pos_, std::move(error.message));
}

JsonError JsonReader::unpositioned(std::string message) {
  return JsonError{std::move(message), 0, 0};
}

// remaining_depth_ starts at 128, so 127 nested levels succeed and the 128th fails. On failure the
// counter is restored, so the caller must not call leave. On success the caller must pair this
// with leave.
Result<void, JsonError> JsonReader::enter() {
  if (--remaining_depth_ == 0) {
    ++remaining_depth_;
    return make_unexpected(error_peeked(JsonSyntax::kRecursionLimitExceeded));
  }
  return {};
}

// What stands where a value of another kind was expected; consumes a scalar, not a container.
JsonError JsonReader::peek_invalid_type(std::string_view expected) {
  std::string found;
  // At end of text peek_or_nul yields '\0', which falls to the default case and gives "expected
  // value".
  switch (peek_or_nul()) {
    case 'n': {
      eat();
      // A malformed literal such as "nul" returns its own syntax error in place of the type error.
      if (auto r = parse_ident("ull"); !r) return std::move(r).error();
      found = kFoundNull;
      break;
    }
    case 't': {
      eat();
      if (auto r = parse_ident("rue"); !r) return std::move(r).error();
      found = found_bool(true);
      break;
    }
    case 'f': {
      eat();
      if (auto r = parse_ident("alse"); !r) return std::move(r).error();
      found = found_bool(false);
      break;
    }
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      // parse_number requires the '-' to be consumed already.
      bool positive = peek_or_nul() != '-';
      if (!positive) eat();
      auto n = parse_number(positive);
      if (!n) return std::move(n).error();
      switch (n->kind) {
        case JsonNumber::Kind::kUnsigned:
          found = found_unsigned(n->u);
          break;
        case JsonNumber::Kind::kSigned:
          found = found_signed(n->i);
          break;
        case JsonNumber::Kind::kFloat:
          found = found_float(n->d);
          break;
      }
      break;
    }
    case '"': {
      eat();
      auto s = parse_string_body();
      if (!s) return std::move(s).error();
      found = found_string(*s);
      break;
    }
    case '[':
      // Containers are not consumed, so the later fix_position places the error just before the
      // bracket. Scalars were read whole, so their error sits on their last byte.
      found = kFoundSequence;
      break;
    case '{':
      found = kFoundMap;
      break;
    default:
      return error_peeked(JsonSyntax::kExpectedSomeValue);
  }
  // unpositioned followed by fix_position amounts to positioning the message at pos_, which is
  // just after the scalar that was read.
  return fix_position(unpositioned(invalid_type_message(found, expected)));
}

// The caller has already eaten the first letter. End of text gives an EOF error; a wrong byte is
// consumed first, so error_here names that byte.
Result<void, JsonError> JsonReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    std::optional<char> c = next();
    if (!c) return make_unexpected(error_here(JsonSyntax::kEofWhileParsingValue));
    if (*c != expected) return make_unexpected(error_here(JsonSyntax::kExpectedSomeIdent));
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Numbers

// Reads a number whose '-' (when !positive) has been consumed.
Result<JsonReader::Number, JsonError> JsonReader::parse_number(bool positive) {
  // When the number is negative, start points back at the consumed '-'. This way from_chars and
  // read_any's kept text both include the sign.
  const std::size_t start = positive ? pos_ : pos_ - 1;
  std::optional<char> c = next();
  if (!c) return make_unexpected(error_here(JsonSyntax::kEofWhileParsingValue));
  // A leading zero may not be followed by another digit, so "01" fails at the second digit. "0"
  // alone continues with significand 0.
  if (*c == '0') {
    if (is_digit(peek_or_nul())) return make_unexpected(error_peeked(JsonSyntax::kInvalidNumber));
    return parse_number_tail(positive, 0, start, false);
  }
  // Reached for a '-' followed by something other than a digit, such as "-a".
  if (*c < '1' || *c > '9') return make_unexpected(error_here(JsonSyntax::kInvalidNumber));

  std::uint64_t significand = static_cast<std::uint64_t>(*c - '0');
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  while (is_digit(peek_or_nul())) {
    std::uint64_t digit = static_cast<std::uint64_t>(peek_or_nul() - '0');
    // significand*10+digit fits in 64 bits exactly when significand <= (max-digit)/10. Example:
    // 1844674407370955161 with digit 5 passes and yields the maximum 18446744073709551615. With
    // digit 6 the bound is 1844674407370955160, so it fails.
    if (significand > (kMax - digit) / 10) {
      // Too large for 64 bits: the rest of the integer makes it a floating-point number.
      while (is_digit(peek_or_nul())) eat();
      return parse_number_tail(positive, significand, start, true);
    }
    eat();
    significand = significand * 10 + digit;
  }
  return parse_number_tail(positive, significand, start, false);
}

Result<JsonReader::Number, JsonError> JsonReader::parse_number_tail(bool positive,
                                                                    std::uint64_t significand,
                                                                    std::size_t start,
                                                                    bool overflowed) {
  char c = peek_or_nul();
  // Any fraction, any exponent, or an integer too large for 64 bits is converted as floating point
  // from the source text.
  if (overflowed || c == '.' || c == 'e' || c == 'E') {
    KORVO_ASSIGN_OR_RETURN(double d, parse_float(positive, start));
    return Number{JsonNumber::Kind::kFloat, 0, 0, d};
  }
  // Only the field that matches kind carries the value; the other two stay 0.
  if (positive) return Number{JsonNumber::Kind::kUnsigned, significand, 0, 0};
  constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
  // Both -0 and negative magnitudes beyond 2^63 become double, since neither can be held as an
  // int64. Example: "-9223372036854775809" has significand 2^63+1 and becomes
  // -9.223372036854775808e18.
  if (significand == 0 || significand > kMinMagnitude) {  // -0 and below -2^63: floating point
    return Number{JsonNumber::Kind::kFloat, 0, 0, -static_cast<double>(significand)};
  }
  // A magnitude of exactly 2^63 is mapped directly to the minimum, because negating it as an int64
  // would overflow.
  std::int64_t value = significand == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                    : -static_cast<std::int64_t>(significand);
  return Number{JsonNumber::Kind::kSigned, 0, value, 0};
}

// Reads the fraction and exponent that follow the integer digits (if any) and converts the whole
// number text, correctly rounded. Beyond the double range is "number out of range"; below it
// rounds to zero.
Result<double, JsonError> JsonReader::parse_float(bool positive, std::size_t start) {
  // A dot must be followed by at least one digit, so "1." fails. At the end of text the failure is
  // reported as EOF instead.
  if (peek_or_nul() == '.') {
    eat();
    bool any_digit = false;
    while (is_digit(peek_or_nul())) {
      eat();
      any_digit = true;
    }
    if (!any_digit) {
      return make_unexpected(
          error_peeked(peek() ? JsonSyntax::kInvalidNumber : JsonSyntax::kEofWhileParsingValue));
    }
  }
  // mantissa_end marks where the exponent starts. zero_significand scans from start, and the '-'
  // and '.' in that range never count as nonzero. Example: "-0.000e99999999999" counts as zero.
  const std::size_t mantissa_end = pos_;
  auto is_nonzero_digit = [](char ch) { return ch >= '1' && ch <= '9'; };
  const bool zero_significand =
      std::none_of(text_.begin() + static_cast<std::ptrdiff_t>(start),
                   text_.begin() + static_cast<std::ptrdiff_t>(mantissa_end), is_nonzero_digit);
  std::int64_t exponent = 0;
  if (peek_or_nul() == 'e' || peek_or_nul() == 'E') {
    eat();
    bool positive_exp = true;
    if (peek_or_nul() == '+') {
      eat();
    } else if (peek_or_nul() == '-') {
      eat();
      positive_exp = false;
    }
    std::optional<char> c = next();
    if (!c) return make_unexpected(error_here(JsonSyntax::kEofWhileParsingValue));
    if (!is_digit(*c)) return make_unexpected(error_here(JsonSyntax::kInvalidNumber));
    // The exponent gets the same overflow guard as the significand, checked against the int32
    // maximum.
    std::int32_t exp = *c - '0';
    constexpr std::int32_t kMaxExp = std::numeric_limits<std::int32_t>::max();
    while (is_digit(peek_or_nul())) {
      eat();
      std::int32_t digit = text_[pos_ - 1] - '0';
      if (exp > (kMaxExp - digit) / 10) {
        // An exponent beyond 32 bits: infinite unless the value is zero or the exponent negative.
        if (!zero_significand && positive_exp) {
          return make_unexpected(error_here(JsonSyntax::kNumberOutOfRange));
        }
        while (is_digit(peek_or_nul())) eat();
        return positive ? 0.0 : -0.0;
      }
      exp = exp * 10 + digit;
    }
    // The exponent is widened to int64 so the sum computed for leading further down cannot
    // overflow.
    exponent = positive_exp ? exp : -static_cast<std::int64_t>(exp);
  }

  double value = 0;
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  // std::from_chars converts the whole number text, sign included, from start to pos_. When it
  // reports result_out_of_range it leaves value untouched.
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec == std::errc::result_out_of_range) {
    // Overflow or underflow: tell them apart by the decimal exponent of the leading digit.
    std::int64_t leading = 0;
    std::size_t int_digits = 0;
    std::size_t i = positive ? start : start + 1;
    while (i < mantissa_end && is_digit(text_[i])) {
      ++int_digits;
      ++i;
    }
    std::size_t k = positive ? start : start + 1;
    std::int64_t pos_in_mantissa = 0;
    for (; k < mantissa_end; ++k) {
      if (text_[k] == '.') continue;
      if (is_nonzero_digit(text_[k])) break;
      ++pos_in_mantissa;
    }
    leading = static_cast<std::int64_t>(int_digits) - 1 - pos_in_mantissa + exponent;
    // A leading exponent of 0 or more means the magnitude is at least 1, so a range error there
    // can only be an overflow.
    if (leading >= 0) return make_unexpected(error_here(JsonSyntax::kNumberOutOfRange));
    return positive ? 0.0 : -0.0;
  }
  return value;
}

// ---------------------------------------------------------------------------------------------
// Strings

Result<std::uint16_t, JsonError> JsonReader::decode_hex_escape() {
  // With fewer than four bytes left, pos_ jumps to the end so the EOF error names the end of text.
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return make_unexpected(error_here(JsonSyntax::kEofWhileParsingString));
  }
  int value = 0;
  bool ok = true;
  // All four bytes are read before judging, with bad digits counted as 0. pos_ then moves past all
  // of them and the error names the escape's last byte.
  for (int k = 0; k < 4; ++k) {
    int h = hex_value(text_[pos_ + static_cast<std::size_t>(k)]);
    ok = ok && h >= 0;
    value = value * 16 + std::max(h, 0);
  }
  pos_ += 4;
  if (!ok) return make_unexpected(error_here(JsonSyntax::kInvalidEscape));
  // Four hex digits are at most 0xFFFF, so the value fits in 16 bits.
  return static_cast<std::uint16_t>(value);
}

// After a backslash inside a string that is kept.
Result<void, JsonError> JsonReader::parse_escape(std::string& out) {
  std::optional<char> c = next();
  if (!c) return make_unexpected(error_here(JsonSyntax::kEofWhileParsingString));
  switch (*c) {
    case '"':
      out += '"';
      return {};
    case '\\':
      out += '\\';
      return {};
    case '/':
      out += '/';
      return {};
    case 'b':
      out += '\b';
      return {};
    case 'f':
      out += '\f';
      return {};
    case 'n':
      out += '\n';
      return {};
    case 'r':
      out += '\r';
      return {};
    case 't':
      out += '\t';
      return {};
    case 'u':
      break;
    default:
      return make_unexpected(error_here(JsonSyntax::kInvalidEscape));
  }
  KORVO_ASSIGN_OR_RETURN(std::uint16_t n1, decode_hex_escape());
  // An escape in the trailing-surrogate range with no leading surrogate before it fails.
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) {
    return make_unexpected(error_here(JsonSyntax::kLoneLeadingSurrogateInHexEscape));
  }
  // A code unit that is not a surrogate is a code point on its own and is appended as UTF-8.
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    append_utf8(out, n1);
    return {};
  }
  // A leading surrogate must be followed by the escape of a trailing one.
  for (char expected : {'\\', 'u'}) {
    std::optional<char> p = peek();
    if (!p) return make_unexpected(error_here(JsonSyntax::kEofWhileParsingString));
    eat();
    if (*p != expected) return make_unexpected(error_here(JsonSyntax::kUnexpectedEndOfHexEscape));
  }
  KORVO_ASSIGN_OR_RETURN(std::uint16_t n2, decode_hex_escape());
  if (n2 < 0xDC00 || n2 > 0xDFFF) {
    return make_unexpected(error_here(JsonSyntax::kLoneLeadingSurrogateInHexEscape));
  }
  char32_t cp = ((static_cast<char32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00u)) + 0x10000;
  append_utf8(out, cp);
  return {};
}

// After the opening quote of a string that is kept: resolves escapes and checks UTF-8.
Result<std::string, JsonError> JsonReader::parse_string_body() {
  std::string out;
  // segment marks the start of plain bytes not yet copied. Each run of plain bytes is appended in
  // one go, and escapes are decoded into out between runs.
  std::size_t segment = pos_;
  while (true) {
    while (pos_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[pos_]);
      // Raw bytes below 0x20 are not allowed in strings. Bytes of 0x80 and above pass here and are
      // checked as UTF-8 once the string is complete.
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    if (pos_ == text_.size()) {
      return make_unexpected(error_here(JsonSyntax::kEofWhileParsingString));
    }
    char c = text_[pos_];
    out.append(text_.substr(segment, pos_ - segment));
    if (c == '"') {
      ++pos_;
      // The check covers the decoded text, so invalid raw bytes are caught. The error names the
      // closing quote.
      if (!is_valid_utf8(out)) {
        return make_unexpected(error_here(JsonSyntax::kInvalidUnicodeCodePoint));
      }
      return out;
    }
    // The offending byte is consumed first, so error_here names it, whether it is a control
    // character or the backslash that starts an escape.
    ++pos_;
    if (c != '\\') {
      return make_unexpected(error_here(JsonSyntax::kControlCharacterWhileParsingString));
    }
    KORVO_RETURN_IF_ERROR(parse_escape(out));
    segment = pos_;
  }
}

// After a backslash inside a string that is skipped: the escape must be well-formed, but lone
// surrogates are let through.
Result<void, JsonError> JsonReader::ignore_escape() {
  std::optional<char> c = next();
  if (!c) return make_unexpected(error_here(JsonSyntax::kEofWhileParsingString));
  switch (*c) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return {};
    case 'u': {
      auto r = decode_hex_escape();
      if (!r) return make_unexpected(std::move(r).error());
      return {};
    }
    default:
      return make_unexpected(error_here(JsonSyntax::kInvalidEscape));
  }
}

// After the opening quote of a string that is skipped.
Result<void, JsonError> JsonReader::ignore_string_body() {
  // Follows the same scan as parse_string_body but copies nothing and does no UTF-8 check.
  while (true) {
    while (pos_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    if (pos_ == text_.size()) {
      return make_unexpected(error_here(JsonSyntax::kEofWhileParsingString));
    }
    char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (c != '\\') {
      return make_unexpected(error_here(JsonSyntax::kControlCharacterWhileParsingString));
    }
    ++pos_;
    KORVO_RETURN_IF_ERROR(ignore_escape());
  }
}

// ---------------------------------------------------------------------------------------------
// Skipped numbers: checked for form only, never converted.

Result<void, JsonError> JsonReader::ignore_number() {
  // The caller has already consumed any '-'. The eat is guarded so that at the end of text c is
  // '\0' and ends in the invalid-number error.
  char c = peek_or_nul();
  if (pos_ < text_.size()) eat();
  if (c == '0') {
    // The leading-zero rule is the same as in parse_number: "00" fails at the second zero.
    if (is_digit(peek_or_nul())) return make_unexpected(error_peeked(JsonSyntax::kInvalidNumber));
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek_or_nul())) eat();
  } else {
    return make_unexpected(error_here(JsonSyntax::kInvalidNumber));
  }
  char p = peek_or_nul();
  // A fraction may be followed by an exponent, so ignore_decimal continues into ignore_exponent.
  if (p == '.') return ignore_decimal();
  if (p == 'e' || p == 'E') return ignore_exponent();
  return {};
}

Result<void, JsonError> JsonReader::ignore_decimal() {
  eat();
  bool any_digit = false;
  while (is_digit(peek_or_nul())) {
    eat();
    any_digit = true;
  }
  // "1." and "1.e5" fail here, naming the byte after the dot.
  if (!any_digit) return make_unexpected(error_peeked(JsonSyntax::kInvalidNumber));
  char p = peek_or_nul();
  if (p == 'e' || p == 'E') return ignore_exponent();
  return {};
}

Result<void, JsonError> JsonReader::ignore_exponent() {
  eat();
  char p = peek_or_nul();
  // The sign is optional, but at least one digit must follow. The eat is guarded at the end so
  // error_here names the end of text.
  if (p == '+' || p == '-') eat();
  char c = peek_or_nul();
  if (pos_ < text_.size()) eat();
  if (!is_digit(c)) return make_unexpected(error_here(JsonSyntax::kInvalidNumber));
  while (is_digit(peek_or_nul())) eat();
  return {};
}

// ---------------------------------------------------------------------------------------------
// Containers

Result<bool, JsonError> JsonReader::has_next_element(bool& first) {
  // first is kept by the caller and cleared at the first element. A closing ']' is left for
  // end_array to consume. For "[,1]" this returns true and the element read then fails at the
  // comma.
  std::optional<char> c = skip_white_space();
  if (!c) return make_unexpected(error_peeked(JsonSyntax::kEofWhileParsingList));
  if (*c == ']') return false;
  if (first) {
    first = false;
    return true;
  }
  if (*c != ',') return make_unexpected(error_peeked(JsonSyntax::kExpectedListCommaOrEnd));
  eat();
  std::optional<char> after = skip_white_space();
  if (!after) return make_unexpected(error_peeked(JsonSyntax::kEofWhileParsingValue));
  // Example: "[1,]" fails with a trailing comma, naming the ']'.
  if (*after == ']') return make_unexpected(error_peeked(JsonSyntax::kTrailingComma));
  return true;
}

// Returns an empty optional at '}'. Otherwise a comma is needed before every key except the first,
// and the key is parsed with escapes resolved and UTF-8 checked. A leading comma, as in "{,",
// fails because a key must be a string.
Result<std::optional<std::string>, JsonError> JsonReader::next_key(bool& first) {
  std::optional<char> c = skip_white_space();
  if (!c) return make_unexpected(error_peeked(JsonSyntax::kEofWhileParsingObject));
  if (*c == '}') return std::optional<std::string>();
  if (*c == ',' && !first) {
    eat();
    c = skip_white_space();
  } else if (first) {
    first = false;
  } else {
    return make_unexpected(error_peeked(JsonSyntax::kExpectedObjectCommaOrEnd));
  }
  if (!c) return make_unexpected(error_peeked(JsonSyntax::kEofWhileParsingValue));
  if (*c == '}') return make_unexpected(error_peeked(JsonSyntax::kTrailingComma));
  if (*c != '"') return make_unexpected(error_peeked(JsonSyntax::kKeyMustBeAString));
  eat();
  KORVO_ASSIGN_OR_RETURN(std::string key, parse_string_body());
  return std::optional<std::string>(std::move(key));
}

Result<void, JsonError> JsonReader::parse_colon() {
  std::optional<char> c = skip_white_space();
  if (!c) return make_unexpected(error_peeked(JsonSyntax::kEofWhileParsingObject));
  if (*c != ':') return make_unexpected(error_peeked(JsonSyntax::kExpectedColon));
  eat();
  return {};
}

// When the loop stops without an error it has just peeked ']', so this succeeds. After a failure
// it still advances pos_ over ']', or over ',' and white space, and fix_position relies on that.
Result<void, JsonError> JsonReader::end_array() {
  std::optional<char> c = skip_white_space();
  if (!c) return make_unexpected(error_peeked(JsonSyntax::kEofWhileParsingList));
  if (*c == ']') {
    eat();
    return {};
  }
  // A comma followed directly by ']' is reported as a trailing comma. Any other byte is reported
  // as trailing characters.
  if (*c == ',') {
    eat();
    std::optional<char> after = skip_white_space();
    if (after && *after == ']') return make_unexpected(error_peeked(JsonSyntax::kTrailingComma));
  }
  return make_unexpected(error_peeked(JsonSyntax::kTrailingCharacters));
}

Result<void, JsonError> JsonReader::end_object() {
  std::optional<char> c = skip_white_space();
  if (!c) return make_unexpected(error_peeked(JsonSyntax::kEofWhileParsingObject));
  if (*c == '}') {
    eat();
    return {};
  }
  // A comma here is reported as a trailing comma without looking at what follows it.
  if (*c == ',') return make_unexpected(error_peeked(JsonSyntax::kTrailingComma));
  return make_unexpected(error_peeked(JsonSyntax::kTrailingCharacters));
}

// ---------------------------------------------------------------------------------------------
// Typed values

Result<std::string, JsonError> JsonReader::read_string() {
  std::optional<char> c = skip_white_space();
  if (!c) return make_unexpected(error_peeked(JsonSyntax::kEofWhileParsingValue));
  // A value of another kind is described by peek_invalid_type; scalars are consumed in doing so.
  if (*c != '"') return make_unexpected(peek_invalid_type(kExpectString));
  eat();
  return parse_string_body();
}

Result<std::uint64_t, JsonError> JsonReader::read_u64() {
  std::optional<char> c = skip_white_space();
  if (!c) return make_unexpected(error_peeked(JsonSyntax::kEofWhileParsingValue));
  // Only a '-' or a digit is parsed as a number. Anything else is reported by what it is.
  if (*c != '-' && !is_digit(*c)) return make_unexpected(peek_invalid_type(kExpectU64));
  bool positive = *c != '-';
  if (!positive) eat();
  KORVO_ASSIGN_OR_RETURN(Number n, parse_number(positive));
  switch (n.kind) {
    case JsonNumber::Kind::kUnsigned:
      return n.u;
    // The value is an integer but out of range, so this is an invalid value, not an invalid type.
    // Example: "-5" is reported as integer -5 expected u64. The position lands after the number's
    // last byte.
    case JsonNumber::Kind::kSigned:
      return make_unexpected(
          fix_position(unpositioned(invalid_value_message(found_signed(n.i), kExpectU64))));
    case JsonNumber::Kind::kFloat:
      break;
  }
  // A float, which also covers "-0", fractions, exponents and integers too large for 64 bits, is
  // an invalid type.
  return make_unexpected(
      fix_position(unpositioned(invalid_type_message(found_float(n.d), kExpectU64))));
}

Result<bool, JsonError> JsonReader::read_bool() {
  std::optional<char> c = skip_white_space();
  if (!c) return make_unexpected(error_peeked(JsonSyntax::kEofWhileParsingValue));
  if (*c == 't' || *c == 'f') {
    eat();
    KORVO_RETURN_IF_ERROR(parse_ident(*c == 't' ? "rue" : "alse"));
    // c is a local copy, so it still holds the first letter after parse_ident.
    return *c == 't';
  }
  return make_unexpected(peek_invalid_type(kExpectBool));
}

Result<bool, JsonError> JsonReader::read_null() {
  std::optional<char> c = skip_white_space();
  // A nullopt compares unequal to 'n', so end of text gives false rather than an error; the next
  // read then reports the EOF.
  if (c != 'n') return false;
  eat();
  KORVO_RETURN_IF_ERROR(parse_ident("ull"));
  return true;
}

template <typename T, typename ReadElement>
Result<std::vector<T>, JsonError> JsonReader::read_elements(ReadElement read_element) {
  // Depth is checked before the bracket is eaten, so the recursion-limit error names the bracket.
  KORVO_RETURN_IF_ERROR(enter());
  eat();
  std::vector<T> items;
  Result<void, JsonError> ret;
  bool first = true;
  while (true) {
    auto more = has_next_element(first);
    if (!more) {
      ret = make_unexpected(std::move(more).error());
      break;
    }
    if (!*more) break;
    auto item = read_element();
    if (!item) {
      ret = make_unexpected(std::move(item).error());
      break;
    }
    items.push_back(std::move(item).value());
  }
  // leave runs before end_array on every path once enter has succeeded, so the depth stays
  // balanced even after errors.
  leave();
  auto end = end_array();  // runs even after a failure, as the position of errors depends on it
  // A failure from the loop takes precedence over one from end_array.
  if (!ret) return make_unexpected(fix_position(std::move(ret).error()));
  if (!end) return make_unexpected(fix_position(std::move(end).error()));
  return items;
}

template <typename ReadMember>
Result<void, JsonError> JsonReader::read_members(ReadMember read_member) {
  KORVO_RETURN_IF_ERROR(enter());
  eat();
  Result<void, JsonError> ret;
  bool first = true;
  while (true) {
    auto key = next_key(first);
    if (!key) {
      ret = make_unexpected(std::move(key).error());
      break;
    }
    if (!key->has_value()) break;
    if (auto colon = parse_colon(); !colon) {
      ret = std::move(colon);
      break;
    }
    // The key is moved into the callback, which decides what a repeated key does.
    if (auto member = read_member(std::move(**key)); !member) {
      ret = std::move(member);
      break;
    }
  }
  leave();
  auto end = end_object();  // as in read_elements
  if (!ret) return make_unexpected(fix_position(std::move(ret).error()));
  if (!end) return make_unexpected(fix_position(std::move(end).error()));
  return {};
}

template <typename T, typename ReadElement>
Result<std::vector<T>, JsonError> JsonReader::read_list(ReadElement read_element) {
  // Depth is not counted here; read_elements does that.
  std::optional<char> c = skip_white_space();
  if (!c) return make_unexpected(error_peeked(JsonSyntax::kEofWhileParsingValue));
  if (*c != '[') return make_unexpected(peek_invalid_type(kExpectSequence));
  return read_elements<T>(read_element);
}

Result<std::vector<std::string>, JsonError> JsonReader::read_string_list() {
  return read_list<std::string>([this] { return read_string(); });
}

Result<std::vector<std::uint64_t>, JsonError> JsonReader::read_u64_list() {
  return read_list<std::uint64_t>([this] { return read_u64(); });
}

Result<std::map<std::string, bool>, JsonError> JsonReader::read_bool_map() {
  std::optional<char> c = skip_white_space();
  if (!c) return make_unexpected(error_peeked(JsonSyntax::kEofWhileParsingValue));
  if (*c != '{') return make_unexpected(peek_invalid_type(kExpectMap));
  std::map<std::string, bool> map;
  KORVO_RETURN_IF_ERROR(read_members([&](std::string key) -> Result<void, JsonError> {
    // map's operator[] creates the entry before reading, so a repeated key overwrites the earlier
    // value.
    KORVO_ASSIGN_OR_RETURN(map[std::move(key)], read_bool());
    return {};
  }));
  return map;
}

Result<JsonValue, JsonError> JsonReader::read_value() {
  auto value = read_any();
  // This positions any unpositioned error at pos_ where reading stopped. Errors from nested
  // containers are already positioned by read_elements or read_members.
  if (!value) return make_unexpected(fix_position(std::move(value).error()));
  return value;
}

Result<JsonValue, JsonError> JsonReader::read_any() {
  std::optional<char> c = skip_white_space();
  if (!c) return make_unexpected(error_peeked(JsonSyntax::kEofWhileParsingValue));
  switch (*c) {
    case 'n':
      eat();
      KORVO_RETURN_IF_ERROR(parse_ident("ull"));
      return JsonValue::null();
    case 't':
      eat();
      KORVO_RETURN_IF_ERROR(parse_ident("rue"));
      return JsonValue::boolean(true);
    case 'f':
      eat();
      KORVO_RETURN_IF_ERROR(parse_ident("alse"));
      return JsonValue::boolean(false);
    case '"': {
      eat();
      KORVO_ASSIGN_OR_RETURN(std::string s, parse_string_body());
      return JsonValue::string(std::move(s));
    }
    case '[': {
      KORVO_ASSIGN_OR_RETURN(JsonValue::Array items,
                             read_elements<JsonValue>([this] { return read_any(); }));
      return JsonValue::array(std::move(items));
    }
    case '{': {
      JsonValue::Object members;
      KORVO_RETURN_IF_ERROR(read_members([&](std::string key) -> Result<void, JsonError> {
        KORVO_ASSIGN_OR_RETURN(JsonValue value, read_any());
        // Members are kept in source order, and duplicates are kept as separate entries.
        members.push_back(JsonMember{std::move(key), std::move(value)});
        return {};
      }));
      return JsonValue::object(std::move(members));
    }
    default:
      break;
  }
  // Any other byte, including a control character, cannot start a value, and the error names that
  // byte.
  if (*c != '-' && !is_digit(*c)) {
    return make_unexpected(error_peeked(JsonSyntax::kExpectedSomeValue));
  }
  bool positive = *c != '-';
  // start is taken before the '-' is eaten, so the stored text matches the source exactly, sign
  // included.
  const std::size_t start = pos_;
  if (!positive) eat();
  KORVO_ASSIGN_OR_RETURN(Number n, parse_number(positive));
  return JsonValue::number(
      JsonNumber::parsed(n.kind, n.u, n.i, n.d, std::string(text_.substr(start, pos_ - start))));
}

// Iterative: containers are tracked on a heap stack, so any depth is fine.
Result<void, JsonError> JsonReader::skip_value() {
  // Memory grows by one byte per nesting level in place of stack frames. enclosing holds the
  // container whose element or member is being read; when another container opens inside it,
  // enclosing is pushed onto stack.
  std::string stack;  // the enclosing containers, '[' or '{', innermost last
  std::optional<char> enclosing;
  while (true) {
    std::optional<char> c = skip_white_space();
    if (!c) return make_unexpected(error_peeked(JsonSyntax::kEofWhileParsingValue));
    std::optional<char> opened;
    switch (*c) {
      case 'n':
        eat();
        KORVO_RETURN_IF_ERROR(parse_ident("ull"));
        break;
      case 't':
        eat();
        KORVO_RETURN_IF_ERROR(parse_ident("rue"));
        break;
      case 'f':
        eat();
        KORVO_RETURN_IF_ERROR(parse_ident("alse"));
        break;
      case '-':
        eat();
        KORVO_RETURN_IF_ERROR(ignore_number());
        break;
      case '"':
        eat();
        KORVO_RETURN_IF_ERROR(ignore_string_body());
        break;
      case '[':
      case '{':
        if (enclosing) {
          stack.push_back(*enclosing);
          enclosing.reset();
        }
        eat();
        opened = *c;
        break;
      default:
        if (!is_digit(*c)) return make_unexpected(error_peeked(JsonSyntax::kExpectedSomeValue));
        KORVO_RETURN_IF_ERROR(ignore_number());
        break;
    }

    // Where the value ends: after a comma, or close containers until one has more to come.
    bool accept_comma;
    char frame;
    // Right after an opening bracket no comma is allowed: only the closer of an empty container,
    // or the first element.
    if (opened) {
      accept_comma = false;
      frame = *opened;
    } else if (enclosing) {
      accept_comma = true;
      frame = *enclosing;
      enclosing.reset();
    } else if (!stack.empty()) {
      accept_comma = true;
      frame = stack.back();
      stack.pop_back();
    } else {
      return {};
    }
    while (true) {
      std::optional<char> p = skip_white_space();
      if (!p) {
        return make_unexpected(error_peeked(frame == '[' ? JsonSyntax::kEofWhileParsingList
                                                         : JsonSyntax::kEofWhileParsingObject));
      }
      // After a comma the loop goes on to read the next value. For "[1,]" the ']' then fails as
      // "expected value".
      if (*p == ',' && accept_comma) {
        eat();
        break;
      }
      bool closes = (*p == ']' && frame == '[') || (*p == '}' && frame == '{');
      if (!closes) {
        if (accept_comma) {
          return make_unexpected(error_peeked(frame == '['
                                                  ? JsonSyntax::kExpectedListCommaOrEnd
                                                  : JsonSyntax::kExpectedObjectCommaOrEnd));
        }
        // A freshly opened container that is not empty continues to its first element, or for '{'
        // to its first key.
        break;
      }
      eat();
      // With nothing left on the stack, the top-level container has just closed.
      if (stack.empty()) return {};
      frame = stack.back();
      stack.pop_back();
      accept_comma = true;
    }

    // Before each member's value, the key and the colon are checked. The key is skipped like any
    // other string, so it is not decoded.
    if (frame == '{') {
      std::optional<char> k = skip_white_space();
      if (!k) return make_unexpected(error_peeked(JsonSyntax::kEofWhileParsingObject));
      if (*k != '"') return make_unexpected(error_peeked(JsonSyntax::kKeyMustBeAString));
      eat();
      KORVO_RETURN_IF_ERROR(ignore_string_body());
      std::optional<char> colon = skip_white_space();
      if (!colon) return make_unexpected(error_peeked(JsonSyntax::kEofWhileParsingObject));
      if (*colon != ':') return make_unexpected(error_peeked(JsonSyntax::kExpectedColon));
      eat();
    }
    // The next value is read as an element or member of frame.
    enclosing = frame;
  }
}

Result<void, JsonError> JsonReader::finish() {
  // Any byte other than white space after the top-level value fails, and the error names that
  // byte.
  if (skip_white_space()) return make_unexpected(error_peeked(JsonSyntax::kTrailingCharacters));
  return {};
}

}  // namespace korvo::json
