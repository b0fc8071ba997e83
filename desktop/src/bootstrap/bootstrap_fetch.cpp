#include "bootstrap/bootstrap_fetch.h"

#include <fmt/format.h>

#include <utility>

#include "bootstrap/bootstrap_error.h"
#include "bootstrap/envelope_body.h"
#include "bootstrap/envelope_cache.h"
#include "bootstrap/verify_bootstrap.h"
#include "json/json_writer.h"
#include "net/http_client.h"

namespace korvo::bootstrap {
namespace {

constexpr std::string_view kSecurityRejected = "SECURITY REJECTED: ";

// Why no envelope came back, and whether the cached one may stand in.
struct ExchangeFailure {
  std::string text;
  bool may_fall_back = false;
};

// One GET, no retry. The body is read only for a 2xx answer; no answer head and an error status
// may fall back to the cache, a body that breaks off may not.
Result<EnvelopeBody, ExchangeFailure> get_envelope(const net::HttpClient& client,
                                                   const std::string& url) {
  EnvelopeBody body(kMaxBootstrapEnvelopeBytes);
  bool head_seen = false;
  net::StreamCallbacks callbacks;
  callbacks.on_head = [&head_seen](const net::HttpResponseHead& head) {
    head_seen = true;
    return head.is_success();
  };
  callbacks.on_data = [&body](ByteView piece) {
    body.append(piece);
    return true;
  };

  auto head = client.get_streaming(url, callbacks);
  if (!head) {
    if (head_seen) return make_unexpected(ExchangeFailure{"read error: " + head.error().text()});
    return make_unexpected(
        ExchangeFailure{"bootstrap network error: " + head.error().text(), true});
  }
  if (!head->is_success()) {
    return make_unexpected(ExchangeFailure{"bootstrap HTTP " + head->status_text(), true});
  }
  return body;
}

// A body over the limit was never kept whole; it is refused with the size of its whole text, as
// verify_bootstrap refuses any envelope over the limit.
Result<std::string, std::string> envelope_text(const EnvelopeBody& body) {
  if (!body.complete()) {
    const auto too_large =
        BootstrapError::with_number(BootstrapErrorKind::TooLarge, body.text_size());
    return make_unexpected(std::string(kSecurityRejected) + bootstrap_error_text(too_large));
  }
  return body.text();
}

Result<VerifiedBootstrap, std::string> verify_fetched(std::string_view text,
                                                      std::string_view pinned_key) {
  auto verified = verify_bootstrap(as_bytes(text), pinned_key);
  if (!verified) {
    return make_unexpected(std::string(kSecurityRejected) + bootstrap_error_text(verified.error()));
  }
  return std::move(verified).value();
}

// An older issuedAt than the cached one is a rollback; equal passes, and the test is
// skipped when either side has none.
Result<void, std::string> check_rollback(const VerifiedBootstrap& fresh,
                                         const std::optional<VerifiedBootstrap>& cached) {
  if (!cached) return {};
  const auto& now = fresh.config.issued_at;
  const auto& before = cached->config.issued_at;
  if (now && before && *now < *before) {
    return make_unexpected(fmt::format("{}bootstrap rollback detected (issuedAt {} < {})",
                                       kSecurityRejected, *now, *before));
  }
  return {};
}

// A poisoned lock keeps what it holds, and the fetch goes on.
void keep_in_state(app::VerifiedBootstrapState& state, const VerifiedBootstrap& verified) {
  auto guard = state.lock();
  if (!guard.poisoned()) guard.slot() = app::clone_verified_bootstrap(verified);
}

BootstrapFetchResult answer(std::string source, const BootstrapEndpoint& endpoint,
                            VerifiedBootstrap verified) {
  return BootstrapFetchResult{std::move(source), endpoint.pinned_key_b64url, std::move(verified)};
}

}  // namespace

std::string bootstrap_fetch_result_json(const BootstrapFetchResult& result) {
  json::JsonWriter w;
  w.begin_object();
  w.key("source").string(result.source);
  w.key("appVersion").string(kAppVersion);
  w.key("pinnedPubkey").string(result.pinned_pubkey);
  w.key("verified").raw(serialize_verified_bootstrap(result.verified));
  w.end_object();
  return w.take();
}

Result<BootstrapFetchResult, std::string> fetch_bootstrap(const BootstrapEndpoint& endpoint,
                                                          app::VerifiedBootstrapState& state) {
  const std::string_view pinned = endpoint.pinned_key_b64url;
  const std::filesystem::path cache_path = envelope_cache_path();
  std::optional<VerifiedBootstrap> cached = load_cached_bootstrap(cache_path, pinned);

  net::HttpClientSettings settings;
  settings.user_agent = std::string(kUserAgent);
  settings.timeout = endpoint.timeout;
  settings.root_pem = endpoint.root_pem;
  auto client = net::HttpClient::create(std::move(settings));
  if (!client) return make_unexpected("http client error: " + client.error());

  auto body = get_envelope(*client, endpoint.url);
  if (!body) {
    if (!body.error().may_fall_back || !cached) return make_unexpected(body.error().text);
    keep_in_state(state, *cached);
    return answer("cache", endpoint, std::move(*cached));
  }

  KORVO_ASSIGN_OR_RETURN(const std::string text, envelope_text(*body));
  KORVO_ASSIGN_OR_RETURN(VerifiedBootstrap fresh, verify_fetched(text, pinned));
  KORVO_RETURN_IF_ERROR(check_rollback(fresh, cached));
  (void)store_cached_envelope(cache_path, text);
  keep_in_state(state, fresh);
  return answer("live", endpoint, std::move(fresh));
}

}  // namespace korvo::bootstrap
