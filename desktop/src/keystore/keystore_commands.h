// The key-store commands, answered on the main thread for the local pages:
//
//   korvo_keystore_get     account           the stored text as a JSON string, or null
//   korvo_keystore_set     account, secret   null
//   korvo_keystore_delete  account           null, also when nothing was stored
//
// Failures answer the credential store's error text (keystore/keyring.h). The commands place no
// rule on the account: vault key accounts are read, overwritten and deleted like any other.
#pragma once

#include "app/command.h"
#include "app/command_call.h"

namespace korvo::keystore {

app::CommandResult korvo_keystore_get(app::CommandCall& call);
app::CommandResult korvo_keystore_set(app::CommandCall& call);
app::CommandResult korvo_keystore_delete(app::CommandCall& call);

}  // namespace korvo::keystore
