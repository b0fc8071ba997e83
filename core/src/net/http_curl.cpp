#include "net/http_curl.h"

#include <mutex>

namespace korvo::net::detail {

bool curl_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

bool decode_url_host(CURLU* url) {
  const auto host = curl_url_part(url, CURLUPART_HOST, CURLU_URLDECODE);
  if (!host || host->empty() || host->find('%') != std::string::npos) return false;
  return curl_url_set(url, CURLUPART_HOST, host->c_str(), 0) == CURLUE_OK;
}

}  // namespace korvo::net::detail
