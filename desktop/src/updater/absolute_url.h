// Whether a text is an absolute address, as a release description's package addresses must be:
// a scheme (a letter, then letters, digits, "+", "-" or "."), a colon and the rest. An address of a
// scheme with hosts (http, https, ws, wss, ftp) needs a host, and a port, when it names one, of
// digits up to 65535. An http or https address must also pass the parser that the package
// download requests it with (net/http_url.h), so that the check never offers a package that the
// download would refuse to ask for; other schemes are taken as they are.
//
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace korvo::updater {

// Nothing when `text` is absolute, else "relative URL without a base", "empty host",
// "invalid IPv6 address", "invalid port number" or "the package address cannot be fetched".
Result<void, std::string> check_absolute_url(std::string_view text);

}  // namespace korvo::updater
