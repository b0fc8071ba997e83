// fetch_bootstrap: the body of korvo_fetch_bootstrap. Verifies the cached envelope, fetches a
// fresh one, verifies it against the pinned signer key, refuses a rollback, caches it, keeps it as
// the shared state and answers with it; when the service cannot be reached or answers with a
// status outside 200-299, it answers with the verified cached envelope instead.
//
// The endpoint, the root certificates and the pinned key are parameters: the command passes the
// compiled-in service identity (bootstrap_commands.cpp), tests a loopback server and test keys.
//
// Runs on a task of the runtime; blocks its thread for the exchange (at most the timeout) and the
// cache file. Several fetches may run at once; the last one to finish decides the state.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/verified_bootstrap_state.h"
#include "base/app_version.h"
#include "base/result.h"
#include "bootstrap/verified_bootstrap.h"

namespace korvo::bootstrap {

inline constexpr std::chrono::milliseconds kBootstrapTimeout{12'000};

struct BootstrapEndpoint {
  std::string url;                      // the full address of the envelope
  std::optional<std::string> root_pem;  // roots to trust; nothing means the compiled-in set
  std::string pinned_key_b64url;        // the signer key of every verification
  std::chrono::milliseconds timeout = kBootstrapTimeout;  // the whole exchange, body included
};

struct BootstrapFetchResult {
  std::string source;         // "live" or "cache"
  std::string pinned_pubkey;  // the key that the verifications used
  VerifiedBootstrap verified;
};

// {"source":...,"appVersion":"0.1.2","pinnedPubkey":...,"verified":{...}}
std::string bootstrap_fetch_result_json(const BootstrapFetchResult& result);

// The answer, or one of the texts "http client error: {}", "bootstrap network error: {}",
// "bootstrap HTTP {}", "read error: {}", "SECURITY REJECTED: {}".
Result<BootstrapFetchResult, std::string> fetch_bootstrap(const BootstrapEndpoint& endpoint,
                                                          app::VerifiedBootstrapState& state);

}  // namespace korvo::bootstrap
