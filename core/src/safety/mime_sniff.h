// MIME type of file content from its first bytes: an ordered list of magic-byte tests, then a test
// for plain text.
//
// Looks at no more than the first 12 bytes for the magic tests and the first 8,192 for the text
// test, so the cost does not grow with the file. Pure; any thread.
#pragma once

#include <string_view>

#include "base/bytes.h"

namespace korvo {

// The bytes looked at by the text test.
inline constexpr std::size_t kTextSniffWindow = 8'192;

// One of the types of the magic-byte list, "text/plain" or "application/octet-stream". The text
// has static storage.
std::string_view sniff_mime(ByteView bytes);

// True when the first 8,192 bytes hold no control byte other than tab, line feed, form feed and
// carriage return, and are valid UTF-8 once at most three bytes (a character cut at the end) are
// dropped from their end.
bool looks_like_text(ByteView bytes);

}  // namespace korvo
