/*
 * Reads the update endpoint's JSON answer into a ReleaseDescription. Each object is walked in
 * ascending key order, not text order, so which fault is reported first depends only on the keys.
 * read_member fills one field per member and shares a flag that refuses a second version.
 * read_release_description then checks the version, the date and the top-level package in a fixed
 * order, and platform entries are read the same way by platform_entry_of.
 */
#include "updater/release_description.h"

#include <algorithm>
#include <vector>

#include "json/json_messages.h"
#include "updater/absolute_url.h"
#include "updater/rfc3339.h"

namespace korvo::updater {
namespace {

using json::JsonMember;
using json::JsonValue;

// The members of an object in ascending byte order of their keys.
std::vector<const JsonMember*> sorted_members(const JsonValue& object) {
  // The pointers point into `object`'s members, so they are valid only while that value lives;
  // each caller uses them within its own loop.
  std::vector<const JsonMember*> members;
  for (const auto& member : object.as_object()) members.push_back(&member);
  // Keys compare as bytes, giving "name" < "notes" < "platforms" < "pub_date" < "signature" <
  // "url" < "version". Both read_member and the expected error order depend on this order.
  std::sort(members.begin(), members.end(),
            [](const JsonMember* a, const JsonMember* b) { return a->key < b->key; });
  return members;
}

Unexpected<std::string> wrong_type(const JsonValue& value, std::string_view expected) {
  return make_unexpected(json::invalid_type_text(value, expected));
}

Result<std::string, std::string> text_of(const JsonValue& value) {
  if (!value.is_string()) return wrong_type(value, json::kExpectString);
  return value.as_string();
}

// A string or null; null reads as absent.
Result<std::optional<std::string>, std::string> optional_text_of(const JsonValue& value) {
  if (value.is_null()) return std::optional<std::string>();
  KORVO_ASSIGN_OR_RETURN(std::string text, text_of(value));
  return std::optional<std::string>(std::move(text));
}

Result<std::string, std::string> address_of(const JsonValue& value) {
  KORVO_ASSIGN_OR_RETURN(std::string text, text_of(value));
  KORVO_RETURN_IF_ERROR(check_absolute_url(text));
  return text;
}

Result<config::SemanticVersion, std::string> version_of(const JsonValue& value) {
  KORVO_ASSIGN_OR_RETURN(const std::string text, text_of(value));
  // Every leading 'v' is dropped: "vv0.2.0" becomes "0.2.0", while "v" alone becomes an empty view
  // that the parser refuses.
  const std::size_t first = text.find_first_not_of('v');
  return config::parse_semantic_version(
      first == std::string::npos ? std::string_view() : std::string_view(text).substr(first));
}

Result<PlatformEntry, std::string> platform_entry_of(const JsonValue& value) {
  if (!value.is_object()) return wrong_type(value, json::kExpectMap);
  std::optional<std::string> url;
  std::optional<std::string> signature;
  // Only "url" and "signature" are read; other members such as "size" are passed over.
  for (const JsonMember* member : sorted_members(value)) {
    if (member->key == "url") {
      KORVO_ASSIGN_OR_RETURN(url, address_of(member->value));
    } else if (member->key == "signature") {
      KORVO_ASSIGN_OR_RETURN(signature, text_of(member->value));
    }
  }
  // The url is checked first, so an entry that has neither field reports `url`.
  if (!url) return make_unexpected(json::missing_field_message("url"));
  if (!signature) return make_unexpected(json::missing_field_message("signature"));
  return PlatformEntry{std::move(*url), std::move(*signature)};
}

Result<std::map<std::string, PlatformEntry>, std::string> platforms_of(const JsonValue& value) {
  if (!value.is_object()) return wrong_type(value, json::kExpectMap);
  std::map<std::string, PlatformEntry> platforms;
  for (const JsonMember* member : sorted_members(value)) {
    KORVO_ASSIGN_OR_RETURN(PlatformEntry entry, platform_entry_of(member->value));
    platforms.emplace(member->key, std::move(entry));
  }
  return platforms;
}

// Reads one member into `release`; `version_seen` tells whether `name` or `version` came before.
Result<void, std::string> read_member(const JsonMember& member, ReleaseDescription& release,
                                      bool& version_seen) {
  const std::string& key = member.key;
  const JsonValue& value = member.value;
  // "name" sorts before "version", so with both present the name is read first. The version member
  // is then refused as a duplicate, unless the name's own value has already failed.
  if (key == "version" || key == "name") {
    if (version_seen) return make_unexpected(json::duplicate_field_message("version"));
    KORVO_ASSIGN_OR_RETURN(release.version, version_of(value));
    version_seen = true;
  } else if (key == "notes") {
    KORVO_ASSIGN_OR_RETURN(release.notes, optional_text_of(value));
  } else if (key == "pub_date") {
    KORVO_ASSIGN_OR_RETURN(release.pub_date, optional_text_of(value));
  } else if (key == "platforms") {
    // A null platforms member leaves the field empty, and the top-level url and signature then
    // become required.
    if (!value.is_null()) {
      KORVO_ASSIGN_OR_RETURN(release.platforms, platforms_of(value));
    }
  } else if (key == "url" || key == "signature") {
    // Platforms sort before both, so they are known by now; with them these two are ignored.
    if (release.platforms) return {};
    if (key == "url") {
      // A null url stays absent, and the final check refuses it.
      if (!value.is_null()) {
        KORVO_ASSIGN_OR_RETURN(release.url, address_of(value));
      }
    } else {
      KORVO_ASSIGN_OR_RETURN(release.signature, optional_text_of(value));
    }
  }
  return {};
}

}  // namespace

Result<ReleaseDescription, std::string> read_release_description(const JsonValue& value) {
  if (!value.is_object()) return wrong_type(value, json::kExpectMap);
  ReleaseDescription release;
  bool version_seen = false;
  for (const JsonMember* member : sorted_members(value)) {
    KORVO_RETURN_IF_ERROR(read_member(*member, release, version_seen));
  }
  // The checks after the walk run in a fixed order: version, then date, then url, then signature.
  // Any faulty member found during the walk is reported before all of them.
  if (!version_seen) return make_unexpected(json::missing_field_message("version"));
  if (release.pub_date) {
    auto date = check_rfc3339_date_time(*release.pub_date);
    if (!date) return make_unexpected("invalid value for `pub_date`: " + date.error());
  }
  if (!release.platforms) {
    if (!release.url) {
      return make_unexpected(std::string("the `url` field was not set on the updater response"));
    }
    if (!release.signature) {
      return make_unexpected(
          std::string("the `signature` field was not set on the updater response"));
    }
  }
  return release;
}

}  // namespace korvo::updater
