/*
 * Turns a two-character drive text such as "s:" into its upper-case ASCII letter and refuses
 * anything else.
 */
#include "platform/drive_platform.h"

namespace korvo::platform {

std::optional<char> parse_drive_text(std::string_view drive) {
  if (drive.size() != 2 || drive[1] != ':') return std::nullopt;
  const char c = drive[0];
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return c;
  return std::nullopt;
}

}  // namespace korvo::platform
