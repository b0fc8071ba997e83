/*
 * Answers two yes-or-no questions about a MIME type string by exact lookup in one of two constant
 * tables.
 */
#include "safety/mime_rules.h"

#include <algorithm>
#include <array>

namespace korvo {
namespace {

// Each entry is a type sniff_mime can return for executable content.
constexpr std::array<std::string_view, 4> kDangerousMimes = {
    "application/x-elf",
    "text/x-shellscript",
    "application/x-msdownload",
    "application/x-mach-binary",
};

// Each entry is also a type sniff_mime can return; audio/wav is the sniffed type left out.
constexpr std::array<std::string_view, 21> kIncompressibleMimes = {
    "image/png",           "image/gif",           "video/mp4",
    "audio/mp4",           "audio/ogg",           "image/jpeg",
    "image/webp",          "image/heic",          "image/avif",
    "video/webm",          "audio/mpeg",          "audio/flac",
    "video/quicktime",     "application/zip",     "application/pdf",
    "application/gzip",    "application/zstd",    "application/x-xz",
    "application/vnd.rar", "application/x-bzip2", "application/x-7z-compressed",
};

// Linear search with exact byte comparison, so case changes, parameters or surrounding spaces all
// give false.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view mime) {
  return std::find(list.begin(), list.end(), mime) != list.end();
}

}  // namespace

bool is_dangerous_mime(std::string_view mime) { return listed(kDangerousMimes, mime); }

bool is_incompressible_mime(std::string_view mime) { return listed(kIncompressibleMimes, mime); }

}  // namespace korvo
