/*
 * Turns one endpoint text into either nothing or the reason it is refused, checking rules in a
 * fixed order: the whole text, the scheme, the authority, the host, then what follows the host.
 * Each rule returns at once, so a text that breaks several rules reports only the earliest. Small
 * helpers split on a separator, test a label's form, test whether a host lies under the base
 * domain and detect hosts that end in a number. validate_endpoint_url wraps the reason in an
 * EndpointRejected error, and is_ipv4_literal_host is also exported.
 */
#include "bootstrap/endpoint_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "bootstrap/service_identity.h"

namespace korvo {
namespace {

// Inclusive cap: a 2048-byte text passes and a 2049-byte one fails.
constexpr std::size_t kMaxUrlLength = 2048;
constexpr std::size_t kMaxHostLength = 253;
constexpr std::size_t kMaxLabelLength = 63;

bool contains(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }

bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The pieces of `text` between the separators, empty pieces included.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t end = text.find(separator);
    // "a..b" gives a, empty, b; an empty text gives one empty piece, and "/" gives two.
    pieces.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return pieces;
    text.remove_prefix(end + 1);
  }
}

bool label_form_ok(std::string_view label) {
  // Only lower case passes here; upper case was already refused for the whole host.
  return !label.empty() && label.size() <= kMaxLabelLength && label.front() != '-' &&
         label.back() != '-' && std::all_of(label.begin(), label.end(), [](char c) {
           return is_lower_alnum(c) || c == '-';
         });
}

// Rule 15: the labels from left to right, each first for its form and then for the IDN prefix.
std::optional<std::string> host_label_failure(std::string_view host) {
  for (std::string_view label : split(host, '.')) {
    if (!label_form_ok(label)) return fmt::format("invalid host label in {}", host);
    // For each label the prefix test follows the form test, so a bad label to the left of an xn--
    // label is reported first.
    if (label.starts_with("xn--")) return "IDN/punycode labels not allowed";
  }
  return std::nullopt;
}

bool under_base_domain(std::string_view host) {
  if (host == kBaseDomain) return true;
  // The byte before the suffix must be a dot, so a name glued directly onto the base domain counts
  // as outside it.
  return host.size() > kBaseDomain.size() && host.ends_with(kBaseDomain) &&
         host[host.size() - kBaseDomain.size() - 1] == '.';
}

bool is_dot_segment(std::string_view segment) { return segment == "." || segment == ".."; }

// The reason `url` breaks a rule, or nothing when it meets them all.
std::optional<std::string> endpoint_failure(std::string_view url, std::string_view scheme,
                                            bool origin_only) {
  // 1-4: the whole text.
  if (url.empty() || url.size() > kMaxUrlLength) return "empty or too long";
  // 0x21 to 0x7e excludes space, DEL, control bytes and every byte above 0x7f, whether char is
  // signed or not.
  if (!std::all_of(url.begin(), url.end(), [](char c) { return c >= 0x21 && c <= 0x7e; })) {
    return "non-ASCII, whitespace or control characters";
  }
  if (contains(url, '\\')) return "backslash not allowed";
  // Exact and case-sensitive: "HTTPS", "https:/" and "httpss" all fail.
  if (!url.starts_with(scheme) || !url.substr(scheme.size()).starts_with("://")) {
    return fmt::format("scheme must be {}://", scheme);
  }

  // 5-9: the authority, the text after "scheme://" up to the first "/", "?" or "#".
  const std::string_view after_scheme = url.substr(scheme.size() + 3);
  // find_first_of gives npos when none of the three characters appears, so min makes the authority
  // the whole remaining text.
  const std::size_t authority_end =
      std::min(after_scheme.find_first_of("/?#"), after_scheme.size());
  const std::string_view authority = after_scheme.substr(0, authority_end);
  const std::string_view rest = after_scheme.substr(authority_end);
  if (authority.empty()) return "missing host";
  if (contains(authority, '@')) return "userinfo not allowed";
  if (contains(authority, '[') || contains(authority, ']')) return "IPv6 literal not allowed";
  // Two or more colons count as an IPv6 literal and exactly one as a port; userinfo such as
  // user:pw@ has already been refused by the @ test.
  const auto colons = std::count(authority.begin(), authority.end(), ':');
  if (colons >= 2) return "IPv6 literal not allowed";
  if (colons == 1) return "explicit port not allowed";
  if (contains(authority, '%')) return "percent-encoded host not allowed";

  // 10-16: the authority is now the host.
  const std::string_view host = authority;
  if (std::any_of(host.begin(), host.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
    return "host must be lowercase";
  }
  // Runs before the trailing-dot rule, and is_ipv4_literal_host drops one trailing dot itself, so
  // "127.0.0.1." is reported as IPv4.
  if (is_ipv4_literal_host(host)) return "IPv4 literal (incl. decimal/octal/hex forms) not allowed";
  if (host.ends_with('.')) return "trailing-dot host not allowed";
  if (host == "localhost" || host.ends_with(".localhost")) return "localhost not allowed";
  if (host.size() > kMaxHostLength) return "host too long";
  if (auto failure = host_label_failure(host)) return failure;
  if (!under_base_domain(host)) {
    return fmt::format("host {} is outside {} / *.{}", host, kBaseDomain, kBaseDomain);
  }

  // 17-19: what follows the host.
  if (origin_only) {
    // rest starts at the first /, ? or #, so even a lone trailing slash is refused.
    if (!rest.empty()) return "origin must not contain a path, query or fragment";
    return std::nullopt;
  }
  if (rest.find_first_of("?#%") != std::string_view::npos) {
    return "query, fragment, and percent-encoding not allowed";
  }
  // The rest "/a/../b" splits into empty, a, .., b; empty pieces from // are allowed, and only an
  // exact . or .. is refused.
  const auto segments = split(rest, '/');
  if (std::any_of(segments.begin(), segments.end(), is_dot_segment)) {
    return "dot path segments not allowed";
  }
  return std::nullopt;
}

}  // namespace

Result<void, BootstrapError> validate_endpoint_url(std::string_view name, std::string_view url,
                                                   std::string_view scheme, bool origin_only) {
  if (auto reason = endpoint_failure(url, scheme, origin_only)) {
    return make_unexpected(
        BootstrapError::endpoint_rejected(std::string(name), std::move(*reason)));
  }
  return {};
}

bool is_ipv4_literal_host(std::string_view host) {
  // Only one dot is dropped: for "1.2.3.4.." the last piece is empty, so the host is not a
  // literal.
  if (host.ends_with('.')) host.remove_suffix(1);
  const std::size_t last_dot = host.rfind('.');
  const std::string_view last =
      last_dot == std::string_view::npos ? host : host.substr(last_dot + 1);
  if (last.empty()) return false;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    // No value range is checked: "0x" alone and "0xffffffffff" both count, since all_of is true on
    // an empty range.
    return std::all_of(last.begin() + 2, last.end(), is_hex_digit);
  }
  return std::all_of(last.begin(), last.end(), is_digit);
}

}  // namespace korvo
