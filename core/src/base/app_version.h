// The program's identity in one place: its product name, version, identifier and User-Agent.
//
// The identifier names the program to the system: the credential store's service name and the
// folder of the web views' data are this text.
#pragma once

#include <string_view>

namespace korvo {

inline constexpr std::string_view kProductName = "Korvo";
inline constexpr std::string_view kAppVersion = "0.1.2";
inline constexpr std::string_view kAppIdentifier = "client.korvo.desktop";
inline constexpr std::string_view kUserAgent = "KorvoDesktop/0.1.2";

}  // namespace korvo
