/*
 * Trims white space and rejects empty text, then rejects any '=' before decoding, so padding gets
 * its own message ahead of every other symbol fault; the decoded length is checked last.
 */
#include "bootstrap/b64url_exact.h"

#include <fmt/format.h>

#include "base/base64.h"
#include "base/utf8.h"

namespace korvo {

Result<Bytes, std::string> decode_b64url_exact(std::string_view text, std::size_t length) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return make_unexpected(std::string("empty"));
  if (trimmed.find('=') != std::string_view::npos) {
    return make_unexpected(std::string("base64url padding '=' not allowed"));
  }
  auto decoded = base64url_decode(trimmed);
  // The decoder's reason text follows the prefix unchanged.
  if (!decoded) return make_unexpected("bad base64url: " + decoded.error().text());
  if (decoded->size() != length) {
    return make_unexpected(fmt::format("expected {} bytes, got {}", length, decoded->size()));
  }
  return std::move(decoded).value();
}

}  // namespace korvo
