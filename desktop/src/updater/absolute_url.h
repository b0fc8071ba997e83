// Whether a text is an absolute address, as a release description's package addresses must be:
// a scheme (a letter, then letters, digits, "+", "-" or "."), a colon and the rest. An address of a
// scheme with hosts (http, https, ws, wss, ftp) needs a host, and a port, when it names one, of
// digits up to 65535. What the download can fetch (http and https only) is its own check.
//
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace korvo::updater {

// Nothing when `text` is absolute, else "relative URL without a base", "empty host",
// "invalid IPv6 address" or "invalid port number".
Result<void, std::string> check_absolute_url(std::string_view text);

}  // namespace korvo::updater
