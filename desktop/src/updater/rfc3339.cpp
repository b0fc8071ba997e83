/*
 * Checks a text against the RFC 3339 date-time form by walking it left to right with one cursor
 * that either consumes the expected digits or separator or stops with a Fault. Only once the whole
 * text is consumed are the numbers range-checked, so a shape fault is always reported before a
 * range fault. The public function maps the Fault to one of four fixed reason texts, and those
 * texts are compared exactly by the callers' tests.
 */
#include "updater/rfc3339.h"

#include <cstdint>

namespace korvo::updater {
namespace {

// Which fault is returned follows the scan order: kShort when the text ends where more is
// expected, kInvalid for a wrong character, kTrailing for text left after the zone, and kRange
// only for text whose shape is complete.
enum class Fault { kShort, kInvalid, kRange, kTrailing };

std::string fault_text(Fault fault) {
  switch (fault) {
    case Fault::kShort:
      return "premature end of input";
    case Fault::kInvalid:
      return "input contains invalid characters";
    case Fault::kRange:
      return "input is out of range";
    case Fault::kTrailing:
      return "trailing input";
  }
  // Reached only when `fault` holds a value outside the four enumerators; the reason is then
  // empty.
  return {};
}

// Gregorian rule, worked through: 2024 and 2000 are leap years (2000 because it is divisible by
// 400), and 1900 is not (divisible by 100 but not by 400).
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `month` must be 1 to 12, or the table is indexed out of bounds; check() only calls this after
  // its month test has passed.
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }

  // Exactly `count` digits.
  Result<int, Fault> digits(int count) {
    // At most four digits are read, so the value stays at or below 9999 and cannot overflow; "05"
    // read with count 2 gives 5.
    int value = 0;
    for (int i = 0; i < count; ++i) {
      if (at_end()) return make_unexpected(Fault::kShort);
      const char c = text_[pos_];
      if (c < '0' || c > '9') return make_unexpected(Fault::kInvalid);
      value = value * 10 + (c - '0');
      ++pos_;
    }
    return value;
  }

  // One character among `accepted`.
  Result<char, Fault> one_of(std::string_view accepted) {
    if (at_end()) return make_unexpected(Fault::kShort);
    const char c = text_[pos_];
    if (accepted.find(c) == std::string_view::npos) return make_unexpected(Fault::kInvalid);
    ++pos_;
    return c;
  }

  // A fraction of a second after ".": one digit or more.
  Result<void, Fault> fraction() {
    // The fraction is optional, so a missing "." is success with the cursor left where it was.
    if (at_end() || text_[pos_] != '.') return {};
    ++pos_;
    const std::size_t start = pos_;
    while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    // For "59.Z" the dot is consumed and "Z" follows, giving kInvalid; for "59." the text ends
    // after the dot, giving kShort.
    if (pos_ == start) return make_unexpected(at_end() ? Fault::kShort : Fault::kInvalid);
    return {};
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

Result<void, Fault> check(std::string_view text) {
  Scanner in(text);
  KORVO_ASSIGN_OR_RETURN(const int year, in.digits(4));
  KORVO_RETURN_IF_ERROR(in.one_of("-"));
  KORVO_ASSIGN_OR_RETURN(const int month, in.digits(2));
  KORVO_RETURN_IF_ERROR(in.one_of("-"));
  KORVO_ASSIGN_OR_RETURN(const int day, in.digits(2));
  KORVO_RETURN_IF_ERROR(in.one_of("Tt "));
  KORVO_ASSIGN_OR_RETURN(const int hour, in.digits(2));
  KORVO_RETURN_IF_ERROR(in.one_of(":"));
  KORVO_ASSIGN_OR_RETURN(const int minute, in.digits(2));
  KORVO_RETURN_IF_ERROR(in.one_of(":"));
  KORVO_ASSIGN_OR_RETURN(const int second, in.digits(2));
  KORVO_RETURN_IF_ERROR(in.fraction());
  // After the seconds, "Z" or "z" ends the time; "+" or "-" must be followed by a numeric offset
  // written hh:mm.
  KORVO_ASSIGN_OR_RETURN(const char zone, in.one_of("Zz+-"));
  int offset_hour = 0;
  int offset_minute = 0;
  if (zone == '+' || zone == '-') {
    KORVO_ASSIGN_OR_RETURN(offset_hour, in.digits(2));
    KORVO_RETURN_IF_ERROR(in.one_of(":"));
    KORVO_ASSIGN_OR_RETURN(offset_minute, in.digits(2));
  }
  if (!in.at_end()) return make_unexpected(Fault::kTrailing);
  // The `||` chain stops at a bad month before days_in_month is called. Second 60 is allowed for a
  // leap second at any minute, and offsets may reach 23:59 either way.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60 || offset_hour > 23 || offset_minute > 59) {
    return make_unexpected(Fault::kRange);
  }
  return {};
}

}  // namespace

Result<void, std::string> check_rfc3339_date_time(std::string_view text) {
  auto checked = check(text);
  if (!checked) return make_unexpected(fault_text(checked.error()));
  return {};
}

}  // namespace korvo::updater
