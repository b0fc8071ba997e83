// The release description: the update endpoint's answer, one JSON object.
//
//   version    string, required  a semantic version once its leading "v"s are dropped
//   name       string            taken in place of `version`; both at once are refused
//   notes      string or null    release notes
//   pub_date   string or null    an RFC 3339 date and time
//   platforms  object or null    platform key -> {url: absolute address, signature: text}
//   url        string or null    the package's absolute address, when there are no platforms
//   signature  string or null    the package's signature text, when there are no platforms
//
// Other members are ignored, in the description and in platform entries. Members are read in
// ascending byte order of their keys, whatever their order in the text, and the first faulty one
// ends the reading with its message; a repeated key counts once, with its last value. Once all
// are read: a missing version, then a `pub_date` that is no date, then (without platforms) a
// missing `url` and a missing `signature` are refused, in that order.
//
// Pure; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/result.h"
#include "config/semantic_version.h"
#include "json/json_value.h"

namespace korvo::updater {

struct PlatformEntry {
  std::string url;
  std::string signature;

  bool operator==(const PlatformEntry&) const = default;
};

struct ReleaseDescription {
  config::SemanticVersion version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Present when the description has platforms (not null); the top-level address and signature
  // are then left empty, whatever the description holds there.
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

Result<ReleaseDescription, std::string> read_release_description(const json::JsonValue& value);

}  // namespace korvo::updater
