#include "config/window_pattern.h"

#include <fmt/format.h>

#include <algorithm>

namespace korvo::config {

Result<WindowPattern, std::string> WindowPattern::parse(std::string_view text) {
  const auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  };
  if (text.empty() || !std::all_of(text.begin(), text.end(), allowed)) {
    return make_unexpected(fmt::format("window pattern `{}` is not a window label", text));
  }
  return WindowPattern(std::string(text));
}

}  // namespace korvo::config
