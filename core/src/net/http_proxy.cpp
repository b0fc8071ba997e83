#include "net/http_proxy.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdlib>

#include "net/http_curl.h"

namespace korvo::net {
namespace {

// True when the text begins with a URL scheme followed by "://".
bool has_scheme_prefix(std::string_view text) {
  const std::size_t colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(text[0]))) {
    return false;
  }
  for (std::size_t i = 1; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

std::optional<int> default_proxy_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  if (scheme == "socks4" || scheme == "socks4a" || scheme == "socks5" || scheme == "socks5h") {
    return 1080;
  }
  return std::nullopt;
}

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The first variable of the list that is set; its value must be a proxy address.
std::optional<std::string> proxy_from_env(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (auto value = env_value(name)) {
      return normalize_proxy_url(*value);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> normalize_proxy_url(std::string_view text) {
  if (!detail::curl_ready() || text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string candidate(text);
  if (!has_scheme_prefix(text)) {
    candidate = "http://" + candidate;
  }
  detail::CurlUrl url(curl_url());
  if (!url ||
      curl_url_set(url.get(), CURLUPART_URL, candidate.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK ||
      !detail::decode_url_host(url.get())) {
    return std::nullopt;
  }
  const auto scheme = detail::curl_url_part(url.get(), CURLUPART_SCHEME);
  const auto host = detail::curl_url_part(url.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) {
    return std::nullopt;
  }
  std::string port;
  if (auto given = detail::curl_url_part(url.get(), CURLUPART_PORT)) {
    port = *given;
  } else if (auto fallback = default_proxy_port(*scheme)) {
    port = std::to_string(*fallback);
  }

  // The user name and password stay percent-encoded, as libcurl expects them in a proxy URL.
  std::string userinfo;
  if (auto user = detail::curl_url_part(url.get(), CURLUPART_USER)) {
    userinfo = *user;
    if (auto password = detail::curl_url_part(url.get(), CURLUPART_PASSWORD)) {
      userinfo += ':' + *password;
    }
    userinfo += '@';
  }
  return fmt::format("{}://{}{}{}{}", *scheme, userinfo, *host, port.empty() ? "" : ":", port);
}

EnvironmentProxies read_environment_proxies() {
  EnvironmentProxies proxies;
  if (env_value("REQUEST_METHOD")) {
    proxies.http = proxy_from_env({"http_proxy", "all_proxy", "ALL_PROXY"});
  } else {
    proxies.http = proxy_from_env({"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"});
  }
  proxies.https = proxy_from_env({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
  proxies.no_proxy = env_value("no_proxy").value_or(env_value("NO_PROXY").value_or(""));
  return proxies;
}

}  // namespace korvo::net
