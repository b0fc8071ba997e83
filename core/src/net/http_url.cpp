/*
 * Turns address text into the checked written form and the connection pool key that requests use.
 * parse_request_url cleans the text and hands it to a libcurl URL handle. It then checks the host
 * and percent-encodes the path, query and fragment through percent_encode with needs_escape.
 * Finally it reads back the scheme, the host, the port (with the default filled in) and the whole
 * address. Every failure becomes a kBuilder HttpError that carries a detail text.
 */
#include "net/http_url.h"

#include <fmt/format.h>

#include <cctype>

#include "net/http_curl.h"

namespace korvo::net {
namespace {

// The unsigned cast stops bytes 0x80 and above from counting as trimmable, so only NUL, the other
// control characters and the blank are cut.
bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool needs_escape(unsigned char c) {
  // Bytes 0x7f and above include DEL and every byte of a UTF-8 sequence, so é (0xC3 0xA9) turns
  // into two escapes.
  return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`' || c < 0x20 || c >= 0x7f;
}

// Trims surrounding control characters and blanks and drops tabs and line breaks.
std::string clean_url_text(std::string_view text) {
  while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// Percent-encodes what a request line cannot carry in the path, query and fragment. The host is
// left to libcurl.
bool escape_parts(CURLU* url) {
  for (const CURLUPart part : {CURLUPART_PATH, CURLUPART_QUERY, CURLUPART_FRAGMENT}) {
    const auto value = detail::curl_url_part(url, part);
    // libcurl may report a part as absent, and such a part is skipped rather than written as
    // empty.
    if (!value) continue;
    const std::string escaped = percent_encode(*value, &needs_escape);
    // A part is written back only when escaping changed it, so an address with nothing to escape
    // leaves the handle as it was.
    if (escaped != *value && curl_url_set(url, part, escaped.c_str(), 0) != CURLUE_OK) {
      return false;
    }
  }
  return true;
}

HttpError builder_error(std::string detail) {
  return HttpError{HttpErrorKind::kBuilder, {}, std::move(detail)};
}

}  // namespace

std::string percent_encode(std::string_view text, bool (*escaped)(unsigned char byte)) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (escaped(byte)) {
      // Two upper-case hex digits padded with zeros: byte 0xC3 gives "%C3" and byte 0x09 gives
      // "%09".
      out += fmt::format("%{:02X}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

Result<RequestUrl, HttpError> parse_request_url(std::string_view text) {
  if (!detail::curl_ready()) {
    return make_unexpected(builder_error("libcurl could not be initialised"));
  }
  const std::string cleaned = clean_url_text(text);
  // The NUL check comes after cleaning because c_str() below would end the text at an inner NUL
  // and hide the rest from libcurl.
  if (cleaned.find('\0') != std::string::npos) {
    return make_unexpected(builder_error("NUL byte in the address"));
  }
  detail::CurlUrl url(curl_url());
  if (!url) {
    return make_unexpected(builder_error("out of memory"));
  }
  // CURLU_ALLOW_SPACE lets blanks inside the address through, so escape_parts encodes them instead
  // of libcurl refusing them.
  const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, cleaned.c_str(), CURLU_ALLOW_SPACE);
  if (rc != CURLUE_OK) {
    return make_unexpected(builder_error(curl_url_strerror(rc)));
  }
  if (!detail::decode_url_host(url.get())) {
    return make_unexpected(builder_error("the address has no host"));
  }
  if (!escape_parts(url.get())) {
    return make_unexpected(builder_error("the address cannot be written"));
  }
  const auto scheme = detail::curl_url_part(url.get(), CURLUPART_SCHEME);
  const auto host = detail::curl_url_part(url.get(), CURLUPART_HOST);
  const auto port = detail::curl_url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  const auto written = detail::curl_url_part(url.get(), CURLUPART_URL);
  if (!scheme || (*scheme != "http" && *scheme != "https")) {
    return make_unexpected(builder_error("the scheme is neither http nor https"));
  }
  if (!host || host->empty() || !port || !written) {
    return make_unexpected(builder_error("the address has no host"));
  }
  std::string origin = fmt::format("{}://{}:{}", *scheme, *host, *port);
  for (char& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return RequestUrl{*written, *scheme, std::move(origin)};
}

}  // namespace korvo::net
