/*
 * Implements the three bootstrap commands over the verifier, the fetcher and the chat opener. Each
 * step goes through KORVO_ASSIGN_OR_RETURN, so the first failure, such as missing shared state or
 * a bad argument, becomes the command's error answer. verify_envelope_text does the verify
 * command's work and takes the fallback key as a parameter.
 */
#include "bootstrap/bootstrap_commands.h"

#include "app/verified_bootstrap_state.h"
#include "base/utf8.h"
#include "bootstrap/bootstrap_fetch.h"
#include "bootstrap/open_verified_chat.h"
#include "bootstrap/service_identity.h"
#include "bootstrap/test_profile_roots.h"
#include "bootstrap/verify_bootstrap.h"

namespace korvo::bootstrap {

Result<std::string, std::string> verify_envelope_text(std::string_view envelope_json,
                                                      const std::optional<std::string>& pinned_key,
                                                      std::string_view default_key) {
  // A given key goes to the verifier untrimmed (its decoder trims); only a blank one stops here.
  if (pinned_key && trim_white_space(*pinned_key).empty()) {
    // A key of only white space gets the same text as an empty one.
    return make_unexpected(std::string("invalid pinned public key: empty string is not allowed"));
  }
  // An absent key falls back to default_key; a present one goes on exactly as given.
  const std::string_view key = pinned_key ? std::string_view(*pinned_key) : default_key;
  auto verified = verify_bootstrap(as_bytes(envelope_json), key);
  // The verifier's error becomes its plain text, so the page receives the bare message.
  if (!verified) return make_unexpected(bootstrap_error_text(verified.error()));
  return serialize_verified_bootstrap(*verified);
}

app::CommandResult korvo_fetch_bootstrap(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(app::VerifiedBootstrapState * state, call.bootstrap_state());
  BootstrapEndpoint endpoint;
  endpoint.url = std::string(kBootstrapUrl);
  endpoint.root_pem = test_profile_roots();
  endpoint.pinned_key_b64url = std::string(kBootstrapSignerKeyB64url);
  // fetch_bootstrap reads and may write the shared state; this command only fills the endpoint
  // from compiled-in values and serializes the outcome.
  KORVO_ASSIGN_OR_RETURN(const BootstrapFetchResult result, fetch_bootstrap(endpoint, *state));
  return app::JsonText{bootstrap_fetch_result_json(result)};
}

app::CommandResult korvo_verify_bootstrap(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(const std::string envelope, call.args().required_text("envelopeJson"));
  KORVO_ASSIGN_OR_RETURN(const std::optional<std::string> key,
                         call.args().optional_text("pinnedPubkeyB64url"));
  KORVO_ASSIGN_OR_RETURN(std::string json,
                         verify_envelope_text(envelope, key, kBootstrapSignerKeyB64url));
  return app::JsonText{std::move(json)};
}

app::CommandResult korvo_open_verified_chat(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(app::VerifiedBootstrapState * state, call.bootstrap_state());
  KORVO_ASSIGN_OR_RETURN(const std::string opened, open_verified_chat(call.host(), *state));
  // The opened URL goes back as a JSON string.
  return app::string_json(opened);
}

}  // namespace korvo::bootstrap
