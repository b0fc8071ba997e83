// Semantic versions (MAJOR.MINOR.PATCH, then "-" and pre-release identifiers, then "+" and build
// metadata), parsed strictly, with messages that say what is wrong and where: the package's own
// version in the application context, and the versions that the update check reads and compares.
//
// The order (the update check's) is Semantic Versioning 2.0.0 precedence with one step more: when
// two versions are equal by precedence, their build metadata decides. A version without it is
// lower, so 0.1.2+1 is newer than 0.1.2; two lists compare identifier by identifier like
// pre-release identifiers, digits by value with their leading zeros dropped, and of two equal
// values the one written with fewer leading zeros is lower.
//
// Pure functions of plain values; any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace korvo::config {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // the dot-separated identifiers after "-"
  std::vector<std::string> build;        // the dot-separated identifiers after "+"

  // "1.2.3", then "-" and the pre-release identifiers and "+" and the build metadata when present.
  std::string normalized() const;

  bool operator==(const SemanticVersion&) const = default;
};

// The version that `text` spells exactly (no blanks, no leading "v"), or the parser's message, such
// as "unexpected end of input while parsing patch version number".
Result<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

// The update order described above.
std::strong_ordering compare_semantic_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace korvo::config
