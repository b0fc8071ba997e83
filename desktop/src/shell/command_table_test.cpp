// The program's table of commands: every name it serves, and where each one runs.
#include "shell/command_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace korvo::shell {
namespace {

using app::CommandMode;
using app::CommandSpec;

// Where each of the program's commands runs: the slow ones that pages wait on off the UI thread,
// the rest inside the dispatch. Every command in the table is one of these.
TEST(CommandTable, EachCommandRunsWhereItBelongs) {
  // Thirteen commands run inside the dispatch and five off the UI thread, eighteen in all.
  const std::map<std::string_view, CommandMode> kModes = {
      {"korvo_notify", CommandMode::kSync},
      {"korvo_focus_window", CommandMode::kSync},
      {"korvo_desktop_info", CommandMode::kSync},
      {"korvo_drive_mount", CommandMode::kSync},
      {"korvo_drive_unmount", CommandMode::kSync},
      {"korvo_drive_open", CommandMode::kSync},
      {"korvo_list_vault", CommandMode::kSync},
      {"korvo_decrypt_vault_file", CommandMode::kSync},
      {"korvo_keystore_get", CommandMode::kSync},
      {"korvo_keystore_set", CommandMode::kSync},
      {"korvo_keystore_delete", CommandMode::kSync},
      {"korvo_verify_bootstrap", CommandMode::kSync},
      {"korvo_open_verified_chat", CommandMode::kSync},
      {"korvo_fetch_bootstrap", CommandMode::kAsync},
      {"korvo_check_update", CommandMode::kAsync},
      {"korvo_install_update", CommandMode::kAsync},
      {"korvo_upload_file", CommandMode::kAsync},
      {"korvo_download_file", CommandMode::kAsync},
  };
  // Walks the table, not the map, so a command missing from the table passes here;
  // HasTheEighteenNamesEachOnce catches that.
  for (const CommandSpec& spec : command_table()) {
    const auto mode = kModes.find(spec.name);
    // ASSERT ends the test at the first unknown name, so mode->second is never read through end().
    ASSERT_NE(mode, kModes.end()) << spec.name << " is not one of the program's commands";
    EXPECT_EQ(spec.mode, mode->second) << spec.name;
  }
}

TEST(CommandTable, NamesAreUniqueProductCommands) {
  std::vector<std::string_view> seen;
  for (const CommandSpec& spec : command_table()) {
    // substr(0, 6) on a name shorter than six returns the whole name, so a short name fails the
    // check instead of throwing.
    EXPECT_EQ(spec.name.substr(0, 6), "korvo_");
    // The bounds are the shortest and longest names: korvo_notify is 12 characters,
    // korvo_decrypt_vault_file is 24.
    EXPECT_GE(spec.name.size(), 12u);
    EXPECT_LE(spec.name.size(), 24u);
    EXPECT_NE(spec.body, nullptr);
    // Compares each name with every earlier one, so each repeat of a name is reported separately.
    for (std::string_view other : seen) EXPECT_NE(other, spec.name);
    seen.push_back(spec.name);
  }
}

TEST(CommandTable, HasTheEighteenNamesEachOnce) {
  const std::set<std::string_view> kNames = {
      "korvo_desktop_info",    "korvo_drive_mount",      "korvo_drive_unmount",
      "korvo_drive_open",      "korvo_list_vault",       "korvo_decrypt_vault_file",
      "korvo_keystore_get",    "korvo_keystore_set",     "korvo_keystore_delete",
      "korvo_fetch_bootstrap", "korvo_verify_bootstrap", "korvo_open_verified_chat",
      "korvo_upload_file",     "korvo_download_file",    "korvo_notify",
      "korvo_focus_window",    "korvo_check_update",     "korvo_install_update"};
  // A multiset keeps duplicates: the set built from it on the next line hides them, but the size
  // check after it does not.
  std::multiset<std::string_view> names;
  for (const app::CommandSpec& spec : command_table()) names.insert(spec.name);
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()), kNames);
  EXPECT_EQ(names.size(), kNames.size());
}

}  // namespace
}  // namespace korvo::shell
