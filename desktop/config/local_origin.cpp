#include "config/local_origin.h"

namespace korvo::config {

std::string local_page_url(std::string_view page) {
  std::string url(kLocalOrigin);
  url += '/';
  url += page;
  return url;
}

bool is_local_page_url(std::string_view url) {
  if (!url.starts_with(kLocalOrigin)) return false;
  const std::string_view rest = url.substr(kLocalOrigin.size());
  // Anything else after the host would make it another host ("korvo://apple") or add a port or
  // user information.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace korvo::config
