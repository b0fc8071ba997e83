#include "config/url_pattern.h"

#include <fmt/format.h>

#include <algorithm>

namespace korvo::config {
namespace {

constexpr std::string_view kScheme = "https://";
constexpr std::string_view kAnyPath = "/*";
constexpr std::string_view kAnySubdomain = "*.";

// Lower-case labels of letters, digits and inner hyphens, at least two of them.
bool is_pattern_host(std::string_view host) {
  std::size_t labels = 0;
  std::size_t start = 0;
  while (start <= host.size()) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view label = host.substr(start, dot - start);
    if (label.empty() || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    ++labels;
    start = dot + 1;
  }
  return labels >= 2;
}

}  // namespace

Result<UrlPattern, std::string> UrlPattern::parse(std::string_view text) {
  if (!text.starts_with(kScheme) || !text.ends_with(kAnyPath) ||
      text.size() < kScheme.size() + kAnyPath.size()) {
    return make_unexpected(fmt::format("URL pattern `{}`: not https://{{host}}/*", text));
  }
  std::string_view host =
      text.substr(kScheme.size(), text.size() - kScheme.size() - kAnyPath.size());
  const bool any_subdomain = host.starts_with(kAnySubdomain);
  if (any_subdomain) host.remove_prefix(kAnySubdomain.size());
  if (!is_pattern_host(host)) {
    return make_unexpected(fmt::format("URL pattern `{}`: `{}` is not a host name", text, host));
  }
  return UrlPattern(std::string(text), std::string(host), any_subdomain);
}

bool UrlPattern::matches(const PageOrigin& page) const {
  if (page.scheme != "https" || !page.default_port || page.has_userinfo) return false;
  if (!any_subdomain_) return page.host == host_;
  // At least one label before ".{host}"; the page's labels are never empty.
  return page.host.size() > host_.size() + 1 && page.host.ends_with(host_) &&
         page.host[page.host.size() - host_.size() - 1] == '.';
}

}  // namespace korvo::config
