/*
 * Page commands that read, store and delete a credential by account. Each one takes the credential
 * backend from the call, then its text arguments, then calls the keyring function. The first step
 * that fails ends the command with that error. Success answers null, except a get that found an
 * entry.
 */
#include "keystore/keystore_commands.h"

#include "keystore/keyring.h"

namespace korvo::keystore {

app::CommandResult korvo_keystore_get(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(platform::CredentialBackend * store, call.credentials());
  KORVO_ASSIGN_OR_RETURN(const std::string account, call.args().required_text("account"));
  KORVO_ASSIGN_OR_RETURN(const std::optional<std::string> value, keyring_get(*store, account));
  // An empty stored text is still a found value and answers "", unlike a missing entry.
  return value ? app::string_json(*value) : app::null_json();
}

app::CommandResult korvo_keystore_set(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(platform::CredentialBackend * store, call.credentials());
  KORVO_ASSIGN_OR_RETURN(const std::string account, call.args().required_text("account"));
  KORVO_ASSIGN_OR_RETURN(const std::string secret, call.args().required_text("secret"));
  KORVO_RETURN_IF_ERROR(keyring_set(*store, account, secret));
  return app::null_json();
}

app::CommandResult korvo_keystore_delete(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(platform::CredentialBackend * store, call.credentials());
  KORVO_ASSIGN_OR_RETURN(const std::string account, call.args().required_text("account"));
  KORVO_RETURN_IF_ERROR(keyring_delete(*store, account));
  return app::null_json();
}

}  // namespace korvo::keystore
