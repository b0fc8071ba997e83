/*
 * Checks the order of platform keys. A known marker puts its specific key ahead of the plain one,
 * while an empty, unknown, upper-case or space-padded marker leaves the plain key alone. Also
 * checks that the no-entry message quotes every key tried, separated by commas.
 */
#include "updater/platform_keys.h"

#include <gtest/gtest.h>

namespace korvo::updater {
namespace {

using Keys = std::vector<std::string>;

TEST(PlatformKeys, TheDeliveryMarkerComesFirstWhenItIsAKnownKind) {
  EXPECT_EQ(platform_keys("windows", "x86_64", "nsis"),
            (Keys{"windows-x86_64-nsis", "windows-x86_64"}));
  EXPECT_EQ(platform_keys("linux", "x86_64", "deb"), (Keys{"linux-x86_64-deb", "linux-x86_64"}));
  for (const char* marker : {"", "zip", "NSIS", "appimage "}) {
    EXPECT_EQ(platform_keys("linux", "x86_64", marker), (Keys{"linux-x86_64"})) << marker;
  }
  // No marker is set for this build today.
  EXPECT_EQ(this_build_platform_keys(), (Keys{"linux-x86_64"}));
}

TEST(PlatformKeys, TheNoEntryMessageListsTheKeysTried) {
  EXPECT_EQ(no_platform_entry_text({"windows-x86_64-nsis", "windows-x86_64"}),
            "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were "
            "found in the response `platforms` object");
  // A single key has no separator in the list.
  EXPECT_EQ(no_platform_entry_text({"linux-x86_64"}),
            "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response "
            "`platforms` object");
}

}  // namespace
}  // namespace korvo::updater
