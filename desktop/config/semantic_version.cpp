/*
 * Parses semantic version text with a left-to-right Cursor, rebuilds normalized text from the
 * parts, and orders two versions. parse_semantic_version reads three numbers separated by '.',
 * then identifier lists after '-' and after '+', and finally requires the end of input. Each step
 * stops at the first error, with a message that names the part being read. Ordering compares the
 * numbers, then whether a pre-release exists, then the pre-release lists and last the build lists,
 * using one identifier comparison for both lists.
 */
#include "config/semantic_version.h"

#include <fmt/format.h>

#include <algorithm>

namespace korvo::config {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_digit); }

// A character as a message shows it: printable ASCII in quotes, anything else as a code.
std::string shown(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // 'x' is shown as "'x'", and a tab as "byte 0x09".
  if (byte >= 0x20 && byte < 0x7F) return fmt::format("'{}'", c);
  return fmt::format("byte 0x{:02x}", byte);
}

// Reads a text from left to right, one part of the version after another.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }
  // Only valid when not at_end(); every caller checks that first.
  char peek() const { return text_[pos_]; }
  bool take(char c) {
    if (at_end() || peek() != c) return false;
    ++pos_;
    return true;
  }

  // MAJOR, MINOR or PATCH: digits, no leading zero, at most 2^64 - 1.
  Result<std::uint64_t, std::string> number(std::string_view part) {
    const std::size_t start = pos_;
    if (at_end()) return fail("unexpected end of input while parsing {}", part);
    if (!is_digit(peek())) {
      return fail(fmt::format("unexpected character {} while parsing {}", shown(peek()), part));
    }
    std::uint64_t value = 0;
    while (!at_end() && is_digit(peek())) {
      const auto digit = static_cast<std::uint64_t>(peek() - '0');
      // This rejects value * 10 + digit above UINT64_MAX before computing it. With value
      // 1844674407370955161 and digit 6, (18446744073709551615 - 6) / 10 = 1844674407370955160 is
      // smaller, so it fails; digit 5 still fits.
      if (value > (UINT64_MAX - digit) / 10) return fail("value of {} exceeds 64 bits", part);
      value = value * 10 + digit;
      ++pos_;
    }
    // The check runs after all digits are read, so "0" passes and "01" fails; pos_ - start is the
    // digit count.
    if (pos_ - start > 1 && text_[start] == '0') return fail("invalid leading zero in {}", part);
    return value;
  }

  // Dot-separated identifiers up to `stop` (or the end). In a pre-release a digits-only
  // identifier has no leading zero.
  Result<std::vector<std::string>, std::string> identifiers(std::string_view part, char stop,
                                                            bool forbid_leading_zero) {
    std::vector<std::string> out;
    while (true) {
      const std::size_t start = pos_;
      while (!at_end() && is_identifier_char(peek())) ++pos_;
      const std::string_view id = text_.substr(start, pos_ - start);
      // The identifier ends at the first byte outside [0-9A-Za-z-]. An empty one before '.' or
      // `stop` is an empty segment, and any other byte is reported as unexpected; `stop` only
      // picks the message.
      if (id.empty()) {
        // For "1.2.3-", the '-' is taken and nothing follows.
        if (at_end()) return fail("unexpected end of input while parsing {}", part);
        return fail(fmt::format("{} while parsing {}",
                                peek() == '.' || peek() == stop
                                    ? std::string("empty identifier segment")
                                    : "unexpected character " + shown(peek()),
                                part));
      }
      // Only digits-only identifiers are checked, so "0a" is allowed and "01" is not.
      if (forbid_leading_zero && id.size() > 1 && id.front() == '0' && all_digits(id)) {
        return fail("invalid leading zero in {}", part);
      }
      out.emplace_back(id);
      // Any byte other than '.' ends the list; the caller decides whether that byte may stand
      // there.
      if (!take('.')) return out;
    }
  }

 private:
  static Unexpected<std::string> fail(std::string message) {
    return make_unexpected(std::move(message));
  }
  // Each form used here has one placeholder, which receives `part`.
  static Unexpected<std::string> fail(std::string_view form, std::string_view part) {
    return make_unexpected(fmt::format(fmt::runtime(form), part));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

std::string joined(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += '.';
    out += id;
  }
  return out;
}

// Digits-only texts by value, whatever their length; of two equal values the one with fewer
// leading zeros is lower (it is never met between pre-release identifiers, which have none).
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  const auto significant = [](std::string_view s) {
    const std::size_t first = s.find_first_not_of('0');
    // All zeros give an empty view, so "0" and "000" have the same value.
    return first == std::string_view::npos ? std::string_view() : s.substr(first);
  };
  const std::string_view sa = significant(a);
  const std::string_view sb = significant(b);
  // Without leading zeros, the longer string is the larger number, and equal lengths compare as
  // text. For example, "10" beats "9" by length, and no conversion can overflow.
  if (sa.size() != sb.size()) return sa.size() <=> sb.size();
  if (const auto by_digits = sa.compare(sb) <=> 0; by_digits != 0) return by_digits;
  // The values are equal, so "7" ranks below "007".
  return a.size() <=> b.size();
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool numeric_a = all_digits(a);
  const bool numeric_b = all_digits(b);
  if (numeric_a && numeric_b) return compare_numeric(a, b);
  // Numeric identifiers rank below alphanumeric ones: "1" < "alpha".
  if (numeric_a != numeric_b)
    return numeric_a ? std::strong_ordering::less : std::strong_ordering::greater;
  // Byte order, so "Beta" < "alpha".
  return a.compare(b) <=> 0;
}

// Identifier by identifier; when one list is the start of the other, the longer is greater.
std::strong_ordering compare_lists(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const auto order = compare_identifier(a[i], b[i]); order != 0) return order;
  }
  // "alpha" < "alpha.1".
  return a.size() <=> b.size();
}

}  // namespace

// Parsing never yields an empty list after its separator, so text built from a parse reads back
// the same; {1,2,3} with build {"5"} gives "1.2.3+5".
std::string SemanticVersion::normalized() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre_release.empty()) {
    out += '-';
    out += joined(pre_release);
  }
  if (!build.empty()) {
    out += '+';
    out += joined(build);
  }
  return out;
}

Result<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  if (text.empty()) return make_unexpected(std::string("empty string, expected a semver version"));
  Cursor in(text);
  SemanticVersion version;
  KORVO_ASSIGN_OR_RETURN(version.major, in.number("major version number"));
  if (!in.take('.')) {
    return make_unexpected(
        in.at_end()
            ? std::string("unexpected end of input while parsing minor version number")
            : fmt::format("unexpected character {} after major version number", shown(in.peek())));
  }
  KORVO_ASSIGN_OR_RETURN(version.minor, in.number("minor version number"));
  if (!in.take('.')) {
    return make_unexpected(
        in.at_end()
            ? std::string("unexpected end of input while parsing patch version number")
            : fmt::format("unexpected character {} after minor version number", shown(in.peek())));
  }
  KORVO_ASSIGN_OR_RETURN(version.patch, in.number("patch version number"));
  // '-' is an identifier character, so "1.2.3+b-c" has build "b-c", and a second '+' is left for
  // the end check.
  if (in.take('-')) {
    KORVO_ASSIGN_OR_RETURN(version.pre_release,
                           in.identifiers("pre-release identifier", '+', true));
  }
  if (in.take('+')) {
    KORVO_ASSIGN_OR_RETURN(version.build, in.identifiers("build metadata", '\0', false));
  }
  // The message names the last part read: "1.2.3 " gives "unexpected character ' ' after patch
  // version number".
  if (!in.at_end()) {
    return make_unexpected(fmt::format("unexpected character {} after {}", shown(in.peek()),
                                       !version.build.empty()         ? "build metadata"
                                       : !version.pre_release.empty() ? "pre-release identifier"
                                                                      : "patch version number"));
  }
  return version;
}

std::strong_ordering compare_semantic_versions(const SemanticVersion& a, const SemanticVersion& b) {
  if (const auto order = a.major <=> b.major; order != 0) return order;
  if (const auto order = a.minor <=> b.minor; order != 0) return order;
  if (const auto order = a.patch <=> b.patch; order != 0) return order;
  // A release is greater than its pre-releases; a build is greater than its bare version.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (const auto order = compare_lists(a.pre_release, b.pre_release); order != 0) return order;
  // compare_lists ranks an empty list below any other, so 0.1.2 < 0.1.2+1.
  return compare_lists(a.build, b.build);
}

}  // namespace korvo::config
