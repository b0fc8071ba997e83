/*
 * Command handlers for listing the vault and decrypting one file. Each handler computes
 * drive_root() at call time, takes its inputs from the call, and turns the result into JSON text;
 * any failing step returns its error through KORVO_ASSIGN_OR_RETURN.
 */
#include "vault/vault_commands.h"

#include "appdata/app_data.h"
#include "vault/vault_decrypt.h"
#include "vault/vault_listing.h"

namespace korvo::vault {

app::CommandResult korvo_list_vault(app::CommandCall&) {
  KORVO_ASSIGN_OR_RETURN(const std::vector<VaultEntry> entries, list_vault(appdata::drive_root()));
  return app::JsonText{vault_entries_json(entries)};
}

app::CommandResult korvo_decrypt_vault_file(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(platform::CredentialBackend * store, call.credentials());
  KORVO_ASSIGN_OR_RETURN(const std::string filename, call.args().required_text("filename"));
  KORVO_ASSIGN_OR_RETURN(const VaultDecryptResult result,
                         decrypt_vault_file(*store, appdata::drive_root(), filename));
  return app::JsonText{vault_decrypt_result_json(result)};
}

}  // namespace korvo::vault
