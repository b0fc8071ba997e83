// The three bootstrap commands as the dispatcher runs them:
//
//   korvo_fetch_bootstrap     asynchronous; no arguments; the shared state. Fetches from the
//                             compiled-in endpoint with the compiled-in roots and signer key, and
//                             answers a BootstrapFetchResult (bootstrap_fetch.h).
//   korvo_verify_bootstrap    synchronous; envelopeJson (required), pinnedPubkeyB64url (optional,
//                             else the compiled-in key). Touches no state, file or network; answers
//                             the VerifiedBootstrap or the bare verification error text.
//   korvo_open_verified_chat  synchronous; the host, then the shared state (open_verified_chat.h).
//
// Plain functions; each runs on the thread the dispatcher gives it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/command.h"
#include "app/command_call.h"
#include "base/result.h"

namespace korvo::bootstrap {

app::CommandResult korvo_fetch_bootstrap(app::CommandCall& call);
app::CommandResult korvo_verify_bootstrap(app::CommandCall& call);
app::CommandResult korvo_open_verified_chat(app::CommandCall& call);

// The verify command's work: the JSON form of the verified envelope, or the error text.
// `default_key` stands in when no key is given.
Result<std::string, std::string> verify_envelope_text(std::string_view envelope_json,
                                                      const std::optional<std::string>& pinned_key,
                                                      std::string_view default_key);

}  // namespace korvo::bootstrap
