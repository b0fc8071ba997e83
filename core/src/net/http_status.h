// HTTP status codes as this program shows them: the three-digit code, a blank and the phrase that
// the IANA registry gives the code, for instance "503 Service Unavailable". The reason phrase that
// a server writes into its status line is never shown; it is untrusted text.
//
// Pure functions over a constant table: any thread may call them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvo::net {

// The registered reason phrase of `code`, or nothing when the code has none.
std::optional<std::string_view> http_reason_phrase(int code);

// "{code} {phrase}", or "{code} <unknown status code>" when the code has no registered phrase.
std::string http_status_text(int code);

}  // namespace korvo::net
