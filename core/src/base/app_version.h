// The program's version and the User-Agent it sends, in one place.
#pragma once

#include <string_view>

namespace korvo {

inline constexpr std::string_view kAppVersion = "0.1.2";
inline constexpr std::string_view kUserAgent = "KorvoDesktop/0.1.2";

}  // namespace korvo
