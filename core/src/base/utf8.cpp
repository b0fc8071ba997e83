/*
 * Decodes one UTF-8 sequence at a time, with bounds on the second byte chosen by the lead byte,
 * and builds validation, lossy repair and white-space trimming on that decoder. to_utf8_lossy
 * pairs decode_utf8 with ill_formed_length, which uses the same lead-byte bounds to measure how
 * many bytes one U+FFFD replaces. The trim functions return views into the caller's text, so their
 * results live only as long as that text.
 */
#include "base/utf8.h"

namespace korvo {

std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  if (pos >= text.size()) return std::nullopt;
  const std::uint8_t b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t len;
  char32_t cp;
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // Leads 0xC0 and 0xC1 fall to the else branch, since they could only encode values below 0x80.
  // Example: C3 A9 gives cp 3, then (3 << 6) | 0x29 = 233.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return std::nullopt;
  }
  // pos < size was checked above, so this subtraction cannot wrap.
  if (text.size() - pos < len) return std::nullopt;  // cut short by the end of the text
  for (std::size_t i = 1; i < len; ++i) {
    const std::uint8_t b = byte(pos + i);
    const std::uint8_t min = i == 1 ? lo : 0x80;
    const std::uint8_t max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // pos moves only on success, so a failed call leaves it where the caller can resume.
  pos += len;
  return cp;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // ASCII runs are the common case; skip them a byte at a time without the full decoder.
    if (static_cast<std::uint8_t>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (!decode_utf8(text, pos)) return false;
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  // Example: 233 takes the second branch, giving 0xC0 | 3 = 0xC3 and then 0x80 | 0x29 = 0xA9.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace {

// Length of the maximal prefix of an ill-formed sequence starting at `pos` (at least 1): the lead
// byte plus the continuation bytes that could still have belonged to a valid sequence.
std::size_t ill_formed_length(std::string_view text, std::size_t pos) {
  const auto b0 = static_cast<std::uint8_t>(text[pos]);
  std::size_t len;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  // Counts the lead byte plus each following byte that fits decode_utf8's bounds, stopping at the
  // first misfit or the end of the text. For E2 82 followed by 'z' this gives 2, so one U+FFFD
  // covers both bytes and 'z' is decoded next.
  std::size_t n = 1;
  while (n < len && pos + n < text.size()) {
    const auto b = static_cast<std::uint8_t>(text[pos + n]);
    const std::uint8_t min = n == 1 ? lo : 0x80;
    const std::uint8_t max = n == 1 ? hi : 0xBF;
    if (b < min || b > max) break;
    ++n;
  }
  return n;
}

}  // namespace

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    if (decode_utf8(bytes, pos)) {
      // Well-formed sequences are copied as their original bytes, not re-encoded.
      out.append(bytes.substr(start, pos - start));
    } else {
      append_utf8(out, U'\uFFFD');
      // pos still points at the bad sequence because decode_utf8 failed, and the length is at
      // least 1, so the loop always advances.
      pos += ill_formed_length(bytes, pos);
    }
  }
  return out;
}

std::string path_to_text(const std::filesystem::path& path) { return to_utf8_lossy(path.native()); }

bool is_unicode_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

std::string_view trim_start_if(std::string_view text, bool (*trimmed)(char32_t)) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    const auto cp = decode_utf8(text, next);
    if (!cp || !trimmed(*cp)) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_end_if(std::string_view text, bool (*trimmed)(char32_t)) {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80 &&
           end - start < 4) {
      --start;
    }
    std::size_t next = start;
    const auto cp = decode_utf8(text, next);
    if (!cp || next != end || !trimmed(*cp)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space_start(std::string_view text) {
  return trim_start_if(text, is_unicode_white_space);
}

std::string_view trim_white_space_end(std::string_view text) {
  return trim_end_if(text, is_unicode_white_space);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(trim_white_space_start(text));
}

}  // namespace korvo
