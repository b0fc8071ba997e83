/*
 * Makes an outside name usable as a single file name and flags names whose extension marks a
 * program or active document. sanitize_filename chains the helpers in a fixed order: drop
 * invisible code points, keep the last path component, replace the seven forbidden characters,
 * trim dots and white space, prefix reserved device names, then cut on whole UTF-8 characters.
 * has_dangerous_extension reuses the same removal and end trim, so invisible characters and
 * trailing dots cannot hide an extension from it.
 */
#include "safety/filename_rules.h"

#include <algorithm>
#include <array>
#include <optional>

#include "base/utf8.h"

namespace korvo {
namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxKeptExtensionBytes = 16;  // the dot included
constexpr std::string_view kFallbackName = "file_001";

// Compared with the ASCII-lowercased part of a name before its first dot.
constexpr std::array<std::string_view, 24> kReservedDeviceNames = {
    "con",  "prn",  "aux",  "nul",  "com0", "com1", "com2", "com3", "com4", "com5", "com6", "com7",
    "com8", "com9", "lpt0", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9",
};

constexpr std::array<std::string_view, 50> kDangerousExtensions = {
    "exe", "sh",      "bat",      "cmd",  "ps1", "php",  "js",  "mjs",    "msi",   "vbs",
    "scr", "com",     "cjs",      "jse",  "vbe", "wsf",  "wsh", "hta",    "pif",   "cpl",
    "msc", "msp",     "lnk",      "reg",  "jar", "apk",  "app", "dll",    "psm1",  "bash",
    "zsh", "command", "appimage", "deb",  "rpm", "html", "htm", "svg",    "xhtml", "mht",
    "py",  "docm",    "xlsm",     "pptm", "iso", "dmg",  "pkg", "ps1xml", "url",   "inf",
};

// Controls, zero-width characters, direction marks and overrides, and the byte-order mark.
bool is_removed(char32_t cp) {
  return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

bool is_replaced(char c) { return std::string_view("<>:\"|?*").find(c) != std::string_view::npos; }
bool is_separator(char c) { return c == '/' || c == '\\'; }

// The character at `pos`: its code point (nullopt for a stray byte) and its length in bytes.
struct Unit {
  std::optional<char32_t> cp;
  std::size_t size;
};
// A stray byte comes back with size 1 and no code point, so loops over units step past it and keep
// it.
Unit unit_at(std::string_view text, std::size_t pos) {
  std::size_t next = pos;
  const auto cp = decode_utf8(text, next);
  return {cp, cp ? next - pos : 1};
}

// Trimming in names takes white space and the full stop together.
bool is_dot_or_white_space(char32_t cp) { return cp == '.' || is_unicode_white_space(cp); }

std::string_view trim_start(std::string_view text) {
  return trim_start_if(text, is_dot_or_white_space);
}
std::string_view trim_end(std::string_view text) {
  return trim_end_if(text, is_dot_or_white_space);
}

std::string without_removed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Unit u = unit_at(text, pos);
    if (!(u.cp && is_removed(*u.cp))) out.append(text.substr(pos, u.size));
    pos += u.size;
  }
  return out;
}

// The last piece between separators that is not empty, or "" when there is none.
std::string_view last_component(std::string_view text) {
  // Trailing separators are skipped first, so "dir/name/" yields "name" and "/" yields an empty
  // view.
  std::size_t end = text.size();
  while (end > 0 && is_separator(text[end - 1])) --end;
  std::size_t start = end;
  while (start > 0 && !is_separator(text[start - 1])) --start;
  return text.substr(start, end - start);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_reserved_device_name(std::string_view name) {
  // Only the text before the first dot is compared, so "NUL.tar.gz" matches while "com10" does
  // not.
  const std::string stem = ascii_lower(name.substr(0, name.find('.')));
  return std::find(kReservedDeviceNames.begin(), kReservedDeviceNames.end(), stem) !=
         kReservedDeviceNames.end();
}

// Cuts a name of 256 bytes or more to at most 255, keeping a short extension when it has one.
std::string shorten(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // For 300 "a" + ".txt", dot is 300 and 304 - 300 = 4 bytes fit; a dot at 0 or a longer tail cuts
  // the whole name instead.
  if (dot != std::string::npos && dot != 0 && name.size() - dot <= kMaxKeptExtensionBytes) {
    const std::string_view extension = std::string_view(name).substr(dot);
    const std::string stem = truncate_utf8(name.substr(0, dot), kMaxNameBytes - extension.size());
    // Dots and spaces at the end of the cut stem are trimmed so none sit before the extension,
    // which can leave fewer than 255 bytes.
    return std::string(trim_end(stem)) + std::string(extension);
  }
  return truncate_utf8(name, kMaxNameBytes);
}

}  // namespace

// A stray byte counts as one unit. With "a", a two-byte and a three-byte character and limit 5,
// ends run 1, 3, then 6 > 5 stops, keeping 3 bytes.
std::string truncate_utf8(std::string_view text, std::size_t limit) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t size = unit_at(text, end).size;
    if (end + size > limit) break;
    end += size;
  }
  return std::string(text.substr(0, end));
}

std::string sanitize_filename(std::string_view name) {
  // Removal comes first so invisible characters can neither hide a separator nor shield dots and
  // spaces from the trim.
  const std::string visible = without_removed(name);
  std::string result(last_component(visible));
  std::replace_if(result.begin(), result.end(), is_replaced, '_');
  result = std::string(trim_end(trim_start(result)));
  // The prefix can take a 255-byte name to 256, which the next step cuts back.
  if (is_reserved_device_name(result)) result.insert(result.begin(), '_');
  if (result.size() > kMaxNameBytes) result = shorten(result);
  if (result.empty()) return std::string(kFallbackName);
  return result;
}

bool has_dangerous_extension(std::string_view name) {
  const std::string visible = without_removed(name);
  const std::string lowered = ascii_lower(trim_end(visible));
  // Trailing separators are not skipped here, so "a.exe/" has an empty last part and no extension.
  const std::size_t separator = lowered.find_last_of("/\\");
  const std::string_view last =
      std::string_view(lowered).substr(separator == std::string::npos ? 0 : separator + 1);
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = last.substr(dot + 1);
  return std::find(kDangerousExtensions.begin(), kDangerousExtensions.end(), extension) !=
         kDangerousExtensions.end();
}

}  // namespace korvo
