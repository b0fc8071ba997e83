/*
 * Checks that the updater section decides whether facility set-up succeeds: an HTTPS endpoint
 * passes, while a plain HTTP one or none fails.
 */
#include "shell/facilities.h"

#include <gtest/gtest.h>

#include "config/embedded_files.h"
#include "platform/fake/fake_installer_launcher.h"

namespace korvo::shell {
namespace {

// A real context from the embedded pages, with only the updater endpoints replaced, so any failure
// comes from the updater section.
config::AppContext context_with_endpoints(std::vector<std::string> endpoints) {
  config::NoIconSource icons;
  config::AppContext context = config::build_app_context(config::embedded_pages(), icons);
  context.updater.endpoints = std::move(endpoints);
  return context;
}

TEST(Facilities, TheCompiledInUpdaterSectionIsUsable) {
  Facilities facilities;
  platform::FakeInstallerLauncher installer;
  EXPECT_TRUE(init_facilities(
      facilities, context_with_endpoints({"https://korvo.test/dl/latest.json"}), installer));
}

TEST(Facilities, AnUnusableUpdaterSectionStopsStartUp) {
  Facilities facilities;
  platform::FakeInstallerLauncher installer;
  // A plain http endpoint is refused, and the error text names the offending URL.
  const auto plain = init_facilities(
      facilities, context_with_endpoints({"http://korvo.test/dl/latest.json"}), installer);
  ASSERT_FALSE(plain);
  EXPECT_NE(plain.error().find("http://korvo.test/dl/latest.json"), std::string::npos)
      << plain.error();
  // An empty endpoint list yields exactly this message.
  EXPECT_EQ(init_facilities(facilities, context_with_endpoints({}), installer).error(),
            "Updater does not have any endpoints set.");
}

}  // namespace
}  // namespace korvo::shell
