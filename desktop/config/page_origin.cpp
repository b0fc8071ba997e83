#include "config/page_origin.h"

#include <idn2.h>

#include <memory>

#include "net/http_curl.h"

namespace korvo::config {
namespace {

using net::detail::curl_url_part;

struct IdnStringFree {
  void operator()(char* text) const { idn2_free(text); }
};

// The address up to the end of its authority: the scheme, the slashes after it, and the user
// information, host and port, which end at the first '/', '?' or '#' (where libcurl ends them).
// What follows is the path, the query and the fragment. Nothing when there is no scheme.
std::optional<std::string_view> scheme_and_authority(std::string_view url) {
  const std::size_t colon = url.find_first_of(":/?#");
  if (colon == std::string_view::npos || url[colon] != ':') return std::nullopt;
  const std::size_t host = url.find_first_not_of('/', colon + 1);
  if (host == std::string_view::npos) return url;
  return url.substr(0, url.find_first_of("/?#", host));
}

// Browsers drop blanks and controls and read '\' as '/' up to the end of the authority, where
// libcurl reads '\' as any other byte: "https://evil.test\@chat.example/" is a page of evil.test
// to one and of chat.example to the other. A canonical address never holds them there, so such
// an address is refused rather than parsed differently from the way the page was loaded.
bool has_non_canonical_byte(std::string_view text) {
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7F || c == '\\') return true;
  }
  return false;
}

// The name in its canonical ASCII form (UTS #46 mapping, non-transitional, as browsers do):
// lower case, international labels as "xn--", ignorable characters dropped, full stops of other
// scripts read as dots.
std::optional<std::string> canonical_host(const std::string& host) {
  char* raw = nullptr;
  const int rc =
      idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(host.c_str()),
                     reinterpret_cast<std::uint8_t**>(&raw), IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  std::unique_ptr<char, IdnStringFree> ascii(raw);
  if (rc != IDN2_OK || ascii == nullptr) return std::nullopt;
  return std::string(ascii.get());
}

bool is_domain_name(std::string_view host) {
  if (host.empty()) return false;
  std::size_t label_size = 0;
  for (char c : host) {
    if (c == '.') {
      if (label_size == 0) return false;
      label_size = 0;
      continue;
    }
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
    ++label_size;
  }
  return label_size != 0;  // no trailing dot
}

}  // namespace

std::optional<PageOrigin> parse_page_origin(std::string_view url) {
  // The path, query and fragment say nothing of the origin, and a web view keeps a literal '\'
  // in the query and the fragment: only the text before them is judged and parsed.
  const std::optional<std::string_view> origin_text = scheme_and_authority(url);
  if (!origin_text || has_non_canonical_byte(*origin_text)) return std::nullopt;
  net::detail::CurlUrl handle(curl_url());
  if (handle == nullptr) return std::nullopt;
  if (curl_url_set(handle.get(), CURLUPART_URL, std::string(*origin_text).c_str(), 0) !=
      CURLUE_OK) {
    return std::nullopt;
  }

  PageOrigin origin;
  std::optional<std::string> scheme = curl_url_part(handle.get(), CURLUPART_SCHEME);
  if (!scheme || (*scheme != "https" && *scheme != "http")) return std::nullopt;
  origin.scheme = std::move(*scheme);

  origin.has_userinfo = curl_url_part(handle.get(), CURLUPART_USER).has_value() ||
                        curl_url_part(handle.get(), CURLUPART_PASSWORD).has_value();

  // curl gives the port as written, without leading zeros, or none.
  if (const std::optional<std::string> port = curl_url_part(handle.get(), CURLUPART_PORT)) {
    origin.default_port = *port == (origin.scheme == "https" ? "443" : "80");
  }

  // The host with its %-escapes decoded.
  const std::optional<std::string> host = curl_url_part(handle.get(), CURLUPART_HOST);
  if (!host) return std::nullopt;
  std::optional<std::string> canonical = canonical_host(*host);
  if (!canonical || !is_domain_name(*canonical)) return std::nullopt;
  origin.host = std::move(*canonical);
  return origin;
}

}  // namespace korvo::config
