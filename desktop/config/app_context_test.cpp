/*
 * Checks that build_app_context yields the compiled-in values, using an icon source that supplies
 * none, and that the relative paths it names exist in the source tree given by the environment.
 */
#include "config/app_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/app_version.h"
#include "bootstrap/service_identity.h"
#include "config/embedded_files.h"

namespace korvo::config {
namespace {

std::string source_dir() {
  // A missing variable fails the test but falls back to ".", so the remaining checks still run and
  // report their own failures.
  const char* root = std::getenv("KORVO_SOURCE_DIR");
  EXPECT_NE(root, nullptr) << "KORVO_SOURCE_DIR is set by CTest";
  return root ? root : ".";
}

TEST(AppContext, IdentityWindowAndSettingsAreTheCompiledInValues) {
  NoIconSource no_icon;
  const AppContext context = build_app_context(embedded_pages(), no_icon);

  EXPECT_EQ(context.identity.product_name, "Korvo");
  EXPECT_EQ(context.identity.version, "0.1.2");
  EXPECT_EQ(context.identity.identifier, "client.korvo.desktop");
  EXPECT_EQ(context.web_data_folder, "client.korvo.desktop");
  EXPECT_EQ(context.package.version, (SemanticVersion{0, 1, 2, {}, {}}));

  ASSERT_EQ(context.windows.size(), 1u);
  const WindowConfig* main = context.window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->page, "index.html");
  EXPECT_EQ(main->title, "Korvo-Chat \xE2\x80\x94 ORDAX");
  // The dash is three bytes in UTF-8, so the title is 11 + 3 + 6 = 20 bytes.
  EXPECT_EQ(main->title.size(), 20u);
  EXPECT_EQ(main->width, 1120);
  EXPECT_EQ(main->height, 760);
  EXPECT_EQ(main->min_width, 380);
  EXPECT_EQ(main->min_height, 540);
  EXPECT_TRUE(main->visible && main->focus && main->resizable && main->file_drop);
  // Only "main" is configured, so any other label gives null.
  EXPECT_EQ(context.window("control"), nullptr);  // made by the shell at run time

  // Both name files of this repository.
  const std::filesystem::path folder = std::filesystem::path(source_dir()) / "desktop/config";
  // The pages folder resolves from desktop/config, e.g. "desktop/config/../../ui/index.html".
  EXPECT_TRUE(std::filesystem::exists(folder / context.frontend_folder / "index.html"));
  for (std::string_view icon : context.bundle_icons)
    EXPECT_TRUE(std::filesystem::exists(folder / icon)) << icon;
  EXPECT_EQ(context.bundle_icons, (std::vector<std::string_view>{
                                      "icons/32x32.png", "icons/128x128.png", "icons/icon.ico"}));

  EXPECT_FALSE(context.security.content_security_policy.has_value());
  EXPECT_FALSE(context.security.isolation_layer);
  EXPECT_TRUE(context.security.global_page_interface);
  EXPECT_FALSE(context.default_window_icon.has_value());
}

TEST(AppContext, UpdaterFetchesFromTheBaseDomainWithTheCompiledInKey) {
  NoIconSource no_icon;
  const AppContext context = build_app_context(embedded_pages(), no_icon);
  ASSERT_EQ(context.updater.endpoints.size(), 1u);
  EXPECT_EQ(context.updater.endpoints[0],
            "https://" + std::string(kBaseDomain) + "/dl/latest.json");
  EXPECT_EQ(context.updater.pubkey, kUpdaterPublicKey);
  // Pins the length of the compiled-in key text, so a constant of any other length fails here.
  EXPECT_EQ(context.updater.pubkey.size(), 152u);
}

}  // namespace
}  // namespace korvo::config
