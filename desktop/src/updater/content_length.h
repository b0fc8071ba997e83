// The package's length as the download reports it: the Content-Length header's value when it is
// visible ASCII only and an unsigned decimal integer (an optional leading "+") that fits 64 bits;
// otherwise the length is absent.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvo::updater {

std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace korvo::updater
