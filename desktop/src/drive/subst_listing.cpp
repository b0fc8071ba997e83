#include "drive/subst_listing.h"

#include <locale.h>
#include <wctype.h>

#include "base/utf8.h"

namespace korvo::drive {
namespace {

// The C library's Unicode case tables. The locale is made once and never freed.
locale_t unicode_ctype() {
  static const locale_t kLocale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return kLocale;
}

char32_t lower(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + ('a' - 'A') : cp;
  const locale_t locale = unicode_ctype();
  if (locale == static_cast<locale_t>(0)) return cp;
  return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(cp), locale));
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string to_lower_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::optional<char32_t> cp = decode_utf8(text, pos);
    if (!cp) {  // not reached for valid input; keep the byte rather than loop forever
      out.push_back(text[pos++]);
      continue;
    }
    if (*cp == 0x130) {  // capital I with dot above lowers to two characters: i and a combining dot
      out += "i\xCC\x87";
      continue;
    }
    append_utf8(out, lower(*cp));
  }
  return out;
}

std::optional<char> letter_in_listing(std::string_view listing, const std::filesystem::path& root) {
  const std::string text = to_utf8_lossy(listing);
  const std::string needle = to_lower_text(path_to_text(root));
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    start = end + 1;
    if (line.empty() || to_lower_text(line).find(needle) == std::string::npos) continue;
    if (is_ascii_letter(line.front())) {
      const char c = line.front();
      return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
  }
  return std::nullopt;
}

}  // namespace korvo::drive
