// The vault commands, answered on the main thread for the local pages:
//
//   korvo_list_vault          no arguments   [{"name":...,"sizeBytes":...},...]
//   korvo_decrypt_vault_file  filename       {"filename":...,"savedPath":...,"sizeBytes":...}
//
// Both work on the drive tree of drive_root(), computed afresh by each call, and answer their
// failures as plain texts (vault_listing.h, vault_decrypt.h).
#pragma once

#include "app/command.h"
#include "app/command_call.h"

namespace korvo::vault {

app::CommandResult korvo_list_vault(app::CommandCall& call);
app::CommandResult korvo_decrypt_vault_file(app::CommandCall& call);

}  // namespace korvo::vault
