// Request addresses: checked and brought into one written form before anything is sent. An address
// must be absolute, with the scheme http or https and a host; a missing scheme is an error, never
// guessed. Characters that cannot stand in a request line (blanks, quotes, angle brackets, bytes
// outside ASCII) are percent-encoded in the path, query and fragment; tabs and line breaks are
// dropped and surrounding control characters and blanks trimmed, as browsers do.
//
// Pure functions: any thread may call them.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "net/http_error.h"

namespace korvo::net {

struct RequestUrl {
  std::string url;     // the written form, sent and shown in error texts
  std::string scheme;  // "http" or "https"
  std::string origin;  // "{scheme}://{host}:{port}", the key of the idle connection pool
};

// The checked address, or a kBuilder error (without an address).
Result<RequestUrl, HttpError> parse_request_url(std::string_view text);

// `text` with every byte for which `escaped` holds written as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text, bool (*escaped)(unsigned char byte));

}  // namespace korvo::net
