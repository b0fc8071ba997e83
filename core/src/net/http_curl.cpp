#include "net/http_curl.h"

#include <mutex>

namespace korvo::net::detail {

bool curl_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

}  // namespace korvo::net::detail
