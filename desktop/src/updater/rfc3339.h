// RFC 3339 date and time texts, as a release description's publication time is written:
// "2026-01-31T23:59:60.5+01:00". The date and time must be real ones (leap years, a leap second
// at :60 allowed); "T" may be written "t" or a blank, "Z" may be "z".
//
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace korvo::updater {

// Nothing when `text` is such a date and time, else the reason: "premature end of input",
// "input contains invalid characters", "input is out of range" or "trailing input".
Result<void, std::string> check_rfc3339_date_time(std::string_view text);

}  // namespace korvo::updater
