// Request addresses and proxy texts come from page arguments: neither parser may crash, and what
// they write must be read again, after at most one more round, to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/http_proxy.h"
#include "net/http_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto url = korvo::net::parse_request_url(text)) {
    auto again = korvo::net::parse_request_url(url->url);
    if (!again || again->scheme != url->scheme) std::abort();
    auto third = korvo::net::parse_request_url(again->url);
    if (!third || third->url != again->url || third->origin != again->origin) std::abort();
  }
  if (auto proxy = korvo::net::normalize_proxy_url(text)) {
    auto again = korvo::net::normalize_proxy_url(*proxy);
    if (!again) std::abort();
    auto third = korvo::net::normalize_proxy_url(*again);
    if (!third || *third != *again) std::abort();
  }
  return 0;
}
