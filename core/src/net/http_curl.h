// Owning handles for libcurl's objects, one deleter each, so that every handle is a unique_ptr and
// is released on every path. Used by the HTTP client and by the page-address checks of the grants.
//
// Plain handles: each one belongs to the thread that uses it.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace korvo::net::detail {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// One part of a parsed URL as a std::string; nothing when the URL lacks the part.
inline std::optional<std::string> curl_url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) {
    return std::nullopt;
  }
  std::string out(text);
  curl_free(text);
  return out;
}

// Writes the host of `url` percent-decoded, so that a host reads the same however it was escaped;
// false when there is no host or the decoded host still holds a "%" or a control character (no
// host name can).
bool decode_url_host(CURLU* url);

// Makes libcurl ready for use; safe to call from any thread, any number of times.
bool curl_ready();

}  // namespace korvo::net::detail
