/*
 * Reads a Content-Length value as a 64-bit byte count, or nothing: a visible-ASCII check, one
 * optional leading plus, digits only, then std::from_chars.
 */
#include "updater/content_length.h"

#include <algorithm>
#include <charconv>

namespace korvo::updater {

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  const bool visible = std::all_of(value.begin(), value.end(), [](char c) {
    return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F;
  });
  if (!visible) return std::nullopt;
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty() ||
      !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t length = 0;
  // The digit check has already refused signs, blanks and the empty text, so from_chars fails here
  // only when the value is out of range, as 18446744073709551616 is.
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return length;
}

}  // namespace korvo::updater
