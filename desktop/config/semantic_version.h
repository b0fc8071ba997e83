// A semantic version (major.minor.patch, with an optional pre-release and build part), parsed
// strictly: numbers without leading zeros, identifiers of ASCII letters, digits and hyphens.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvo::config {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // without its "-"; empty when there is none
  std::string build;        // without its "+"; empty when there is none

  bool operator==(const SemanticVersion&) const = default;
};

// The version that `text` spells, or nothing when it is not a semantic version.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace korvo::config
