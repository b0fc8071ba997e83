/*
 * Builds the table of the program's own commands, each with its mode and body, and hands
 * invocations to app::dispatch against it. commands() builds the vector once, on first use, as a
 * function-local static. command_table() exposes it as a span that stays valid for the whole
 * process, and dispatch_command() passes each invocation and its context through.
 */
#include "shell/command_table.h"

#include <vector>

#include "app/dispatcher.h"
#include "bootstrap/bootstrap_commands.h"
#include "drive/drive_commands.h"
#include "keystore/keystore_commands.h"
#include "shell/focus_window_command.h"
#include "shell/notify_command.h"
#include "transfer/transfer_commands.h"
#include "updater/update_commands.h"
#include "vault/vault_commands.h"

namespace korvo::shell {
namespace {

using app::CommandMode;
using app::CommandSpec;

// One line per command: its name, where it runs, its body. Names are matched exactly.
// Synchronous: korvo_desktop_info, korvo_drive_mount, korvo_drive_unmount, korvo_drive_open,
//   korvo_list_vault, korvo_decrypt_vault_file, korvo_keystore_get, korvo_keystore_set,
//   korvo_keystore_delete, korvo_verify_bootstrap, korvo_open_verified_chat, korvo_notify,
//   korvo_focus_window.
// Asynchronous: korvo_fetch_bootstrap, korvo_check_update, korvo_install_update,
//   korvo_upload_file, korvo_download_file.
const std::vector<CommandSpec>& commands() {
  // C++ initializes a function-local static only once, even when the first calls race, and the
  // vector is never changed afterwards, so spans over it stay valid.
  static const std::vector<CommandSpec> kCommands = {
      {"korvo_desktop_info", CommandMode::kSync, &drive::korvo_desktop_info},
      {"korvo_drive_mount", CommandMode::kSync, &drive::korvo_drive_mount},
      {"korvo_drive_unmount", CommandMode::kSync, &drive::korvo_drive_unmount},
      {"korvo_drive_open", CommandMode::kSync, &drive::korvo_drive_open},
      {"korvo_list_vault", CommandMode::kSync, &vault::korvo_list_vault},
      {"korvo_decrypt_vault_file", CommandMode::kSync, &vault::korvo_decrypt_vault_file},
      {"korvo_keystore_get", CommandMode::kSync, &keystore::korvo_keystore_get},
      {"korvo_keystore_set", CommandMode::kSync, &keystore::korvo_keystore_set},
      {"korvo_keystore_delete", CommandMode::kSync, &keystore::korvo_keystore_delete},
      {"korvo_verify_bootstrap", CommandMode::kSync, &bootstrap::korvo_verify_bootstrap},
      {"korvo_open_verified_chat", CommandMode::kSync, &bootstrap::korvo_open_verified_chat},
      {"korvo_notify", CommandMode::kSync, &korvo_notify},
      {"korvo_focus_window", CommandMode::kSync, &korvo_focus_window},
      {"korvo_fetch_bootstrap", CommandMode::kAsync, &bootstrap::korvo_fetch_bootstrap},
      {"korvo_upload_file", CommandMode::kAsync, &transfer::korvo_upload_file},
      {"korvo_download_file", CommandMode::kAsync, &transfer::korvo_download_file},
      {"korvo_check_update", CommandMode::kAsync, &updater::korvo_check_update},
      {"korvo_install_update", CommandMode::kAsync, &updater::korvo_install_update},
  };
  return kCommands;
}

}  // namespace

// The span views the static vector directly and does not copy it.
std::span<const app::CommandSpec> command_table() { return commands(); }

bool dispatch_command(app::Invocation invocation, const app::CommandContext& context) {
  // The invocation is moved into the dispatcher, and whatever app::dispatch returns is returned
  // unchanged.
  return app::dispatch(command_table(), std::move(invocation), context);
}

}  // namespace korvo::shell
