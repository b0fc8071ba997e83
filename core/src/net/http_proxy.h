// Proxy addresses for the HTTP client: the explicit proxy of its settings and, without one, the
// proxy environment variables.
//
// A proxy text is read as an absolute URL; a text without "scheme://" in front (the forms host:port
// and user:password@host:port) is read with "http://" put in front. It needs a host. A missing port
// becomes the scheme's: 80 for http, 443 for https, 1080 for socks4, socks4a, socks5 and socks5h.
// The written form always names its port, because libcurl would take 1080 for any scheme. A user
// name and password in the text authenticate the client to the proxy.
//
// Without an explicit proxy: http addresses use http_proxy, else HTTP_PROXY (not when
// REQUEST_METHOD is set: in a CGI program that variable comes from the request's "Proxy" header),
// else all_proxy or ALL_PROXY; https addresses use https_proxy, HTTPS_PROXY, all_proxy or
// ALL_PROXY; no_proxy or NO_PROXY lists the hosts that bypass them. An empty variable counts as
// unset; a value that is no proxy address is ignored.
//
// Pure functions apart from reading the environment: any thread may call them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvo::net {

// The written form of a proxy text ("socks5://10.0.0.1:1080"), or nothing when it gives no address.
std::optional<std::string> normalize_proxy_url(std::string_view text);

struct EnvironmentProxies {
  std::optional<std::string> http;   // written form, for http:// addresses
  std::optional<std::string> https;  // written form, for https:// addresses
  std::string no_proxy;              // libcurl's bypass list form: hosts separated by commas

  // The proxy for a request whose address has this scheme ("http" or "https").
  const std::optional<std::string>& for_scheme(std::string_view scheme) const {
    return scheme == "https" ? https : http;
  }
};

// Reads the proxy environment variables of the process now.
EnvironmentProxies read_environment_proxies();

}  // namespace korvo::net
