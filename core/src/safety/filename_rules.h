// File-name rules applied to every name that comes from outside: a name made safe to create and to
// store, a UTF-8-safe cut, and the dangerous-extension test.
//
// Texts are UTF-8. A byte that does not start a well-formed sequence is taken as a character of
// its own and kept. Pure functions with constant tables; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvo {

// A name of 1 to 255 bytes, never empty, without path separators, invisible control and
// direction characters, or any of < > : " | ? *. In order: drop the invisible characters, keep the
// last non-empty path component, replace the seven forbidden characters by "_", trim white space
// and dots at both ends, prefix a reserved device name with "_", cut to 255 bytes (keeping an
// extension of up to 16 bytes), and fall back to "file_001".
std::string sanitize_filename(std::string_view name);

// The longest prefix of whole characters that is at most `limit` bytes long.
std::string truncate_utf8(std::string_view text, std::size_t limit);

// True when the last component's extension (ASCII case ignored, trailing white space and dots
// ignored) is one of the 50 extensions of programs, scripts, installers and active documents.
bool has_dangerous_extension(std::string_view name);

}  // namespace korvo
