// The origin of the program's own pages.
//
// The host serves the embedded pages under its own scheme, `korvo://app`: window `main` starts at
// korvo://app/index.html and the Control Center is korvo://app/control-center.html. A page is
// one of ours only when its address is on exactly this origin: same scheme, same host, no user
// information and no port.
//
// Constants and pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvo::config {

inline constexpr std::string_view kLocalScheme = "korvo";
inline constexpr std::string_view kLocalHost = "app";
inline constexpr std::string_view kLocalOrigin = "korvo://app";

// The address of an embedded page by its file name: local_page_url("index.html") is
// "korvo://app/index.html".
std::string local_page_url(std::string_view page);

// Whether `url` is on the local origin: "korvo://app" followed by nothing, or by a path, query or
// fragment. Compared byte for byte; the host gives page addresses in their canonical form.
bool is_local_page_url(std::string_view url);

}  // namespace korvo::config
