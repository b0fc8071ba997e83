// Reading the listing of the drive-mapping command: which letter, if any, maps a folder.
//
// The listing prints one line per mapping, beginning with the mapped drive and naming the mapped
// folder ("S:\: => /home/u/.local/share/KorvoChat/KorvoDrive"). A line maps the folder when it
// contains the folder's path, compared without regard to case. Pure functions; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvo::drive {

// The upper-cased first character of the first non-empty line that contains `root`'s path text
// (both lower-cased) and begins with an ASCII letter; none when no line does. The output is read
// as UTF-8 with invalid sequences replaced, lines end at LF with a CR before it removed.
std::optional<char> letter_in_listing(std::string_view listing, const std::filesystem::path& root);

// Unicode lower case of valid UTF-8 text.
std::string to_lower_text(std::string_view text);

}  // namespace korvo::drive
