/*
 * Builds the ordered list of platform keys that a build looks up in a release description, and the
 * message given when none of them is present. Each key joins the system and processor names, and a
 * marker that names a known package kind adds one more specific key ahead of the plain one.
 */
#include "updater/platform_keys.h"

#include <fmt/format.h>

#include <array>

namespace korvo::updater {

std::vector<std::string> platform_keys(std::string_view os, std::string_view arch,
                                       std::string_view marker) {
  // The comparison is exact and case-sensitive, so "NSIS" or "appimage " matches nothing and adds
  // no key.
  static constexpr std::array<std::string_view, 5> kKinds = {"deb", "rpm", "appimage", "msi",
                                                             "nsis"};
  const std::string base = fmt::format("{}-{}", os, arch);
  std::vector<std::string> keys;
  for (std::string_view kind : kKinds) {
    if (marker == kind) keys.push_back(fmt::format("{}-{}", base, kind));
  }
  // The plain "{os}-{arch}" key always comes last, so the list is never empty and the most
  // specific key is tried first.
  keys.push_back(base);
  return keys;
}

std::vector<std::string> this_build_platform_keys() {
  return platform_keys(KORVO_UPDATE_OS, KORVO_UPDATE_ARCH, KORVO_INSTALLER_MARKER);
}

std::string no_platform_entry_text(const std::vector<std::string>& keys) {
  std::string list;
  for (const auto& key : keys) {
    // A separator goes only between keys: {"a", "b"} gives "\"a\", \"b\"".
    if (!list.empty()) list += ", ";
    list += fmt::format("\"{}\"", key);
  }
  return fmt::format(
      "None of the fallback platforms `[{}]` were found in the response `platforms` object", list);
}

}  // namespace korvo::updater
