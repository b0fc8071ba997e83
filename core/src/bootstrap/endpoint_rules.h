// The rules that every service endpoint address in the bootstrap configuration must meet.
//
// An endpoint is https or wss, names a host under the compiled-in base domain (service_identity.h)
// in plain lower-case letters, digits and hyphens, and carries no user name, port, IP literal,
// percent-encoding or backslash; an origin has nothing after its host, and a WebSocket address may
// have a plain path. The rules look at the text only: no name lookup, no normalisation.
//
// Pure functions; any thread.
#pragma once

#include <string_view>

#include "base/result.h"
#include "bootstrap/bootstrap_error.h"

namespace korvo {

// Checks `url`, the endpoint named `name` (its JSON key), against the rules in their fixed order.
// `scheme` is "https" or "wss"; with `origin_only` nothing may follow the host. The first rule
// that fails gives EndpointRejected with `name` and that rule's reason.
Result<void, BootstrapError> validate_endpoint_url(std::string_view name, std::string_view url,
                                                   std::string_view scheme, bool origin_only);

// True when `host` ends in a number as a browser's URL parser decides it: after one trailing dot is
// dropped, the last dot-separated piece is all decimal digits, or "0x" (any case) followed by
// nothing but hexadecimal digits. Such a host would be read as an IPv4 address.
bool is_ipv4_literal_host(std::string_view host);

}  // namespace korvo
