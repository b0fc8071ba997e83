// Numbered alternatives to a file name that is already taken: "report.pdf" -> "report (1).pdf".
//
// Used for vault names (with ".korvo" added) and Inbox names. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvo::vault {

// Numbers 1 to 9,999 are tried after the plain name.
inline constexpr unsigned kMaxCollisionNumber = 9999;

// A name split at its last ".", unless that dot is the first byte: the stem is what comes before
// the dot, the extension the dot and what follows. Without such a dot the stem is the whole name.
struct NameParts {
  std::string_view stem;
  std::string_view extension;
};

NameParts split_name(std::string_view name);

// "{stem} ({n}){extension}".
std::string numbered_name(NameParts parts, unsigned n);

}  // namespace korvo::vault
