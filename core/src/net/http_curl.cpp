#include "net/http_curl.h"

#include <algorithm>
#include <mutex>
#include <string_view>

namespace korvo::net::detail {

bool curl_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

namespace {

// libcurl takes some control characters (DEL among them) into a host it is handed, then refuses
// the address it writes from it; no host name holds one.
bool holds_control_character(std::string_view host) {
  return std::any_of(host.begin(), host.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

}  // namespace

bool decode_url_host(CURLU* url) {
  const auto host = curl_url_part(url, CURLUPART_HOST, CURLU_URLDECODE);
  if (!host || host->empty() || host->find('%') != std::string::npos ||
      holds_control_character(*host)) {
    return false;
  }
  return curl_url_set(url, CURLUPART_HOST, host->c_str(), 0) == CURLUE_OK;
}

}  // namespace korvo::net::detail
