#include "updater/absolute_url.h"

#include <algorithm>
#include <cctype>

#include "net/http_url.h"

namespace korvo::updater {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The scheme before the first ":", or nothing when the text does not start with one.
std::string_view scheme_of(std::string_view text) {
  if (text.empty() || !is_alpha(text.front())) return {};
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return text.substr(0, i);
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

// Digits up to 65535, leading zeros allowed; an empty port is no port.
bool valid_port(std::string_view port) {
  unsigned long value = 0;
  for (char c : port) {
    if (!is_digit(c)) return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) return false;
  }
  return true;
}

bool has_hosts(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp";
}

}  // namespace

Result<void, std::string> check_absolute_url(std::string_view text) {
  const std::string_view scheme_text = scheme_of(text);
  if (scheme_text.empty()) return make_unexpected(std::string("relative URL without a base"));
  const std::string scheme = lower(scheme_text);
  if (!has_hosts(scheme)) return {};

  // The authority: after two slashes, up to the path, query or fragment, without user data.
  std::string_view rest = text.substr(scheme_text.size() + 1);
  for (int i = 0; i < 2 && !rest.empty() && (rest.front() == '/' || rest.front() == '\\'); ++i) {
    rest.remove_prefix(1);
  }
  std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos)
      return make_unexpected(std::string("invalid IPv6 address"));
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return make_unexpected(std::string("invalid port number"));
      port = authority.substr(close + 2);
    }
  } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return make_unexpected(std::string("empty host"));
  if (!valid_port(port)) return make_unexpected(std::string("invalid port number"));
  // The download asks for the package through this parser: what it refuses (a blank or "<" in the
  // host, a bracketed host that is no IPv6 address) would pass the check and fail the install.
  if ((scheme == "http" || scheme == "https") && !net::parse_request_url(text)) {
    return make_unexpected(std::string("the package address cannot be fetched"));
  }
  return {};
}

}  // namespace korvo::updater
