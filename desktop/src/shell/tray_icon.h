// The tray icon `korvo-tray` as the setup step builds it: its id, tooltip, image and menu.
//
// The labels are fixed texts: the "S:" in them does not follow the letter that the drive is
// really mapped to, and the "&" is a character, not a mnemonic.
//
// Pure; any thread.
#pragma once

#include <optional>
#include <string_view>

#include "config/window_icon.h"
#include "platform/tray.h"

namespace korvo::shell {

inline constexpr std::string_view kTrayId = "korvo-tray";
inline constexpr std::string_view kTrayTooltip = "Korvo-Chat — ORDAX (API v1 Verified)";

// The menu item ids, in menu order.
inline constexpr std::string_view kTrayOpen = "open";
inline constexpr std::string_view kTrayControl = "control";
inline constexpr std::string_view kTrayDrive = "drive";
inline constexpr std::string_view kTrayQuit = "quit";

// The icon, with a copy of `icon` as its image when there is one.
platform::TraySpec tray_spec(const std::optional<config::WindowIcon>& icon);

}  // namespace korvo::shell
