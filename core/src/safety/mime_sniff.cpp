/*
 * Guesses a MIME type from a file's leading bytes. sniff_mime tests signatures in a fixed order
 * and returns the first match, falling back to looks_like_text to choose between plain text and
 * opaque binary; every returned string is a literal, so the view stays valid.
 */
#include "safety/mime_sniff.h"

#include <algorithm>

#include "base/utf8.h"

namespace korvo {
namespace {

using namespace std::string_view_literals;

// True when `bytes` holds `magic` at `offset` (and so is long enough to).
bool has(ByteView bytes, std::size_t offset, std::string_view magic) {
  // The length check runs first so std::equal never reads past the end.
  return bytes.size() >= offset + magic.size() &&
         std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}
bool starts(ByteView bytes, std::string_view magic) { return has(bytes, 0, magic); }

// An ISO base media file (bytes 4 to 7 "ftyp") by its major brand, bytes 8 to 11.
std::string_view mime_of_brand(std::string_view brand) {
  if (brand == "M4A " || brand == "M4B ") return "audio/mp4";
  if (brand == "avif" || brand == "avis") return "image/avif";
  for (std::string_view heic : {"heic", "heim", "heis", "heix", "mif1", "msf1"}) {
    if (brand == heic) return "image/heic";
  }
  if (brand == "qt  ") return "video/quicktime";
  // Any ftyp file with an unlisted brand is treated as MP4 video.
  return "video/mp4";
}

bool is_control_byte(std::uint8_t b) {
  // Tab, line feed, form feed and carriage return are allowed in text; other bytes below 0x20 are
  // not, while DEL and bytes of 0x80 and above pass.
  return b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0C && b != 0x0D;
}

}  // namespace

std::string_view sniff_mime(ByteView bytes) {
  if (bytes.empty()) return "application/octet-stream";
  if (starts(bytes, "\x89PNG\r\n\x1A\n")) return "image/png";
  if (starts(bytes, "\xFF\xD8\xFF")) return "image/jpeg";
  if (starts(bytes, "GIF87a") || starts(bytes, "GIF89a")) return "image/gif";
  // Both RIFF checks need the form type at byte 8; a RIFF file with neither falls through.
  if (starts(bytes, "RIFF") && has(bytes, 8, "WEBP")) return "image/webp";
  if (starts(bytes, "RIFF") && has(bytes, 8, "WAVE")) return "audio/wav";
  if (starts(bytes, "%PDF-")) return "application/pdf";
  if (starts(bytes, "PK\x03\x04") || starts(bytes, "PK\x05\x06") || starts(bytes, "PK\x07\x08")) {
    return "application/zip";
  }
  if (starts(bytes, "\x1F\x8B")) return "application/gzip";
  if (starts(bytes, "\x28\xB5\x2F\xFD")) return "application/zstd";
  if (starts(bytes, "7z\xBC\xAF\x27\x1C")) return "application/x-7z-compressed";
  if (starts(bytes, "Rar!\x1A\x07")) return "application/vnd.rar";
  if (starts(bytes, "BZh")) return "application/x-bzip2";
  // The literal is split so the hex escape stops after one byte, and the sv suffix keeps the
  // trailing zero byte in the view's length.
  if (starts(bytes,
             "\xFD"
             "7zXZ\x00"sv))
    return "application/x-xz";
  // The 12-byte check makes sure the four brand bytes exist; the ftyp match alone only guarantees
  // 8.
  if (has(bytes, 4, "ftyp") && bytes.size() >= 12)
    return mime_of_brand(as_text(bytes.subspan(8, 4)));
  if (starts(bytes, "\x1A\x45\xDF\xA3")) return "video/webm";
  if (starts(bytes, "ID3")) return "audio/mpeg";
  if (bytes.size() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE6) == 0xE2) return "audio/mpeg";
  if (starts(bytes, "OggS")) return "audio/ogg";
  if (starts(bytes, "fLaC")) return "audio/flac";
  if (starts(bytes,
             "\x7F"
             "ELF"))
    return "application/x-elf";
  if (starts(bytes, "MZ")) return "application/x-msdownload";
  if (starts(bytes, "\xCF\xFA\xED\xFE") || starts(bytes, "\xCE\xFA\xED\xFE") ||
      starts(bytes, "\xCA\xFE\xBA\xBE")) {
    return "application/x-mach-binary";
  }
  if (starts(bytes, "#!")) return "text/x-shellscript";
  return looks_like_text(bytes) ? "text/plain" : "application/octet-stream";
}

bool looks_like_text(ByteView bytes) {
  const ByteView window = bytes.first(std::min(bytes.size(), kTextSniffWindow));
  // Control bytes decide first: one anywhere in the window means binary, whatever the UTF-8 check
  // would say.
  if (std::any_of(window.begin(), window.end(), is_control_byte)) return false;
  // A multibyte character cut by the window or by the end of the file still counts as text.
  for (std::size_t drop = 0; drop <= 3; ++drop) {
    // Stops before dropping the whole window, so a one-byte window is judged on that byte alone.
    if (drop > 0 && drop >= window.size()) break;
    if (is_valid_utf8(as_text(window.first(window.size() - drop)))) return true;
  }
  return false;
}

}  // namespace korvo
