// The origin of a page's address in the form that grants compare: scheme and host canonical
// (lower case; an international name in its ASCII "xn--" form; %-escapes in the host decoded), and
// whether the address names a port or user information.
//
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvo::config {

struct PageOrigin {
  std::string scheme;  // "https"
  // The canonical host: labels of a-z, 0-9, '-' and '_' joined by dots.
  std::string host;
  bool default_port = true;  // no port, or the scheme's own
  bool has_userinfo = false;
};

// The origin of an absolute http or https address, or nothing when it does not parse: other
// schemes, characters that a canonical address never holds before its path (blanks, controls,
// backslashes), and hosts that are no domain name (an IPv6 address, a name with an empty label as
// a trailing dot makes, a name that is not valid as an international name). The path, query and
// fragment are not read.
std::optional<PageOrigin> parse_page_origin(std::string_view url);

}  // namespace korvo::config
