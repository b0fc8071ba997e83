// UTF-8 validation and decoding, Unicode white space, and lossy text from bytes.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvo {

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Decodes the code point that starts at `pos` and advances `pos` past it. Returns nullopt (and
// leaves `pos` unchanged) when the bytes there are not a well-formed sequence.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of `cp` (which must be a scalar value).
void append_utf8(std::string& out, char32_t cp);

// Replaces every ill-formed sequence with U+FFFD (one per maximal ill-formed subpart).
std::string to_utf8_lossy(std::string_view bytes);

// A path as text: its native bytes with invalid sequences replaced by U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

// The characters with the Unicode White_Space property.
bool is_unicode_white_space(char32_t cp);

// `text` without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

// `text` without the characters for which `trimmed` holds at its start / its end. Bytes that are
// not a well-formed sequence are never trimmed, and so end the trim.
std::string_view trim_start_if(std::string_view text, bool (*trimmed)(char32_t));
std::string_view trim_end_if(std::string_view text, bool (*trimmed)(char32_t));

}  // namespace korvo
