#include "platform/linux/jsc_text.h"

#include "base/utf8.h"

namespace korvo::platform::linux_host {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool is_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The UTF-16 code units that UTF-8 text stands for: one per code point, two for a code point above
// U+FFFF (whose lead byte is 0xF0 or more).
std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::size_t string_length(JSCValue* value) {
  JSCValue* length = jsc_value_object_get_property(value, "length");
  const double units = jsc_value_is_number(length) ? jsc_value_to_double(length) : -1;
  g_object_unref(length);
  return units >= 0 ? static_cast<std::size_t>(units) : std::string::npos;
}

std::string utf8_bytes(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text = size > 0 ? std::string(data, size) : std::string();
  g_bytes_unref(bytes);
  return text;
}

// The string's code units as JavaScript reads them: the slow way, for a text that JSC's own
// conversion may have cut short.
std::optional<std::u16string> code_units(JSCValue* value) {
  constexpr char kReader[] =
      "(text) => { const units = new Uint16Array(text.length);"
      " for (let i = 0; i < text.length; ++i) units[i] = text.charCodeAt(i); return units; }";
  JSCValue* reader = jsc_context_evaluate(jsc_value_get_context(value), kReader, -1);
  JSCValue* array = jsc_value_function_call(reader, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  std::optional<std::u16string> units;
  if (jsc_value_is_typed_array(array) &&
      jsc_value_typed_array_get_type(array) == JSC_TYPED_ARRAY_UINT16) {
    gsize count = 0;
    const auto* data = static_cast<const char16_t*>(jsc_value_typed_array_get_data(array, &count));
    units.emplace(data, count);
  }
  g_object_unref(array);
  g_object_unref(reader);
  return units;
}

}  // namespace

std::string wtf8_from_utf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (is_high_surrogate(unit) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (is_surrogate(unit)) {
      out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
      out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

std::optional<std::string> whole_text(JSCValue* value) {
  if (!jsc_value_is_string(value)) return std::nullopt;
  const std::size_t length = string_length(value);
  // JSC converts a well-formed text whole, and it is cut short only where a lone surrogate was.
  // Should a later JSC write U+FFFD in its place instead, a text with U+FFFD is read the slow way
  // too, to tell a surrogate from a page's own U+FFFD.
  std::string text = utf8_bytes(value);
  if (utf16_length(text) == length && text.find(kReplacementCharacter) == std::string::npos) {
    return text;
  }
  std::optional<std::u16string> units = code_units(value);
  if (!units || units->size() != length) return std::nullopt;
  return wtf8_from_utf16(*units);
}

}  // namespace korvo::platform::linux_host
