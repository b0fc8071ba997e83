// The fetch against a real HTTPS server on loopback, with a CA made at test time and envelopes
// signed by the test signer.
#include "bootstrap/bootstrap_fetch.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "bootstrap/bootstrap_test_signer.h"
#include "bootstrap/verify_bootstrap.h"
#include "testing/loopback_server.h"
#include "testing/scoped_env.h"
#include "testing/scratch_dir.h"
#include "testing/test_ca.h"

namespace korvo::bootstrap {
namespace {

namespace fs = std::filesystem;
using bootstrap_test::signed_envelope;
using bootstrap_test::TestSigner;
using bootstrap_test::valid_config_json;
using korvo::testing::LoopbackServer;
using korvo::testing::ServerFault;
using korvo::testing::ServerReply;

// Both the served replies and every endpoint URL use this one path; the first test checks that the
// request target the server saw is exactly this.
constexpr std::string_view kPath = "/api/client/v1/bootstrap";

// A port on 127.0.0.1 that refuses connections: bound, so nothing else takes it, never listening.
class RefusingPort {
 public:
  // The zeroed address has port 0, so bind lets the system choose a free loopback port and
  // getsockname reads it back; with no listen, connections to it are refused. If bind or
  // getsockname fails, port_ stays 0.
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size) == 0) {
      port_ = ntohs(addr.sin_port);
    }
  }
  // Closing the socket gives the port back to the system.
  ~RefusingPort() { ::close(fd_); }
  // The https scheme makes the fetch set out for TLS, but the refused connection ends it before
  // any answer head, which is the no-fallback-blocking "network error" path.
  std::string url() const { return fmt::format("https://127.0.0.1:{}{}", port_, kPath); }

 private:
  int fd_;
  int port_ = 0;
};

class BootstrapFetch : public ::testing::Test {
 protected:
  // LOCALAPPDATA points at the scratch directory so the fetch's cache file lands where
  // cache_path() looks. The proxy variables are removed so the client connects to loopback
  // directly rather than through a proxy named in the environment.
  void SetUp() override {
    env_.set("LOCALAPPDATA", dir_.string());
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      env_.unset(name);
    }
    LoopbackServer::Options options;
    options.tls_ca = &ca_;
    server_ = std::make_unique<LoopbackServer>(options);
  }
  void TearDown() override { server_.reset(); }

  // root_pem is the test CA that signed the server's certificate, and the pinned key is the test
  // signer's, so a correctly signed envelope from the server verifies.
  BootstrapEndpoint endpoint() const {
    BootstrapEndpoint e;
    e.url = server_->url(kPath);
    e.root_pem = ca_.cert_pem();
    e.pinned_key_b64url = key_;
    // Generous, so that a loaded machine never runs into it; the tests of the time limit itself
    // shorten it.
    e.timeout = std::chrono::seconds(30);
    return e;
  }
  // Every fetch shares state_, so a test sees whatever earlier fetches in it left there.
  Result<BootstrapFetchResult, std::string> fetch(BootstrapEndpoint e) {
    return fetch_bootstrap(e, state_);
  }
  Result<BootstrapFetchResult, std::string> fetch() { return fetch(endpoint()); }
  // The text of a failed fetch, or "source {source}".
  std::string outcome(Result<BootstrapFetchResult, std::string> result) {
    // Success collapses to "source live" or "source cache", so one string can stand for either
    // outcome in a case table.
    return result ? "source " + result->source : result.error();
  }

  // Each call registers a one-reply sequence for kPath before the next fetch; the loops call it
  // once per case.
  void serve(ServerReply reply) { server_->on_sequence(std::string(kPath), {std::move(reply)}); }
  void serve_envelope(const std::string& envelope) { serve(ServerReply::text(200, envelope)); }

  // This must match the file the fetch reads and writes under LOCALAPPDATA, since tests plant and
  // inspect the cache through it directly.
  fs::path cache_path() const { return dir_ / "KorvoChat" / "bootstrap-envelope.json"; }
  void write_cache(const std::string& text) {
    fs::create_directories(cache_path().parent_path());
    std::ofstream(cache_path(), std::ios::binary) << text;
  }
  // A missing file reads as an empty string.
  std::string cache_text() const {
    std::ifstream in(cache_path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::string envelope(std::optional<std::uint64_t> issued_at, std::string_view padding = {}) {
    return signed_envelope(signer_, valid_config_json(issued_at, padding));
  }
  // value() makes the test fail at once if the envelope it built does not itself verify.
  VerifiedBootstrap verified(const std::string& envelope) {
    return verify_bootstrap(as_bytes(envelope), key_).value();
  }
  // The slot is read without checking for poison, which lets the poisoned-state test see the value
  // the fetch left untouched.
  std::optional<VerifiedBootstrap> state_content() { return state_.lock().slot(); }

  // One CA serves every test of the fixture and is created once.
  inline static const korvo::testing::TestCa ca_ = korvo::testing::TestCa::create();
  const TestSigner signer_ = TestSigner::fixture();
  // Declared after signer_, so signer_ is built first and the key is taken from it.
  const std::string key_ = signer_.public_key_b64url();
  korvo::testing::ScopedEnv env_;
  const korvo::testing::ScratchDir scratch_{"korvo-bootstrap-fetch-test"};
  // Declared after scratch_, which must exist before its path is taken.
  const fs::path dir_ = scratch_.path();
  std::unique_ptr<LoopbackServer> server_;
  app::VerifiedBootstrapState state_;
};

TEST_F(BootstrapFetch, LiveEnvelopeIsAnsweredCachedAndKept) {
  const std::string live = envelope(10);
  serve_envelope(live);
  // The cache directory does not exist yet, so the fetch itself has to create it.
  ASSERT_FALSE(fs::exists(dir_ / "KorvoChat"));

  auto result = fetch();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->source, "live");
  EXPECT_EQ(result->pinned_pubkey, key_);
  EXPECT_EQ(result->verified, verified(live));
  EXPECT_EQ(bootstrap_fetch_result_json(*result),
            R"({"source":"live","appVersion":"0.1.2","pinnedPubkey":")" + key_ +
                R"(","verified":)" + serialize_verified_bootstrap(verified(live)) + "}");
  // The cache holds the exact bytes received, not a re-serialized form.
  EXPECT_EQ(cache_text(), live);
  EXPECT_EQ(state_content(), verified(live));

  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, kPath);
  // The version here is the same kAppVersion that appears as appVersion in the JSON above.
  EXPECT_EQ(requests[0].header("user-agent"), "KorvoDesktop/0.1.2");
  EXPECT_EQ(requests[0].body, "");
}

TEST_F(BootstrapFetch, StatusOutside2xxFallsBackToTheCache) {
  struct Case {
    ServerReply reply;
    std::string without_cache;
  };
  // The server sends a 503 head and then stalls; the fetch finishes only because on_head refuses a
  // non-2xx status and no body is read.
  ServerReply stalled_503 = ServerReply::with_fault(ServerFault::kStallAfterHead, "never");
  stalled_503.status = 503;
  const Case cases[] = {
      {ServerReply::text(503, "down"), "bootstrap HTTP 503 Service Unavailable"},
      {ServerReply::text(404, ""), "bootstrap HTTP 404 Not Found"},
      {ServerReply::text(599, "odd"), "bootstrap HTTP 599 <unknown status code>"},
      // A 3xx that is no redirect is the answer, whatever its Location says.
      {ServerReply::redirect(304, "/elsewhere"), "bootstrap HTTP 304 Not Modified"},
      // The body of an error status is never waited for.
      {stalled_503, "bootstrap HTTP 503 Service Unavailable"},
  };
  const std::string cached = envelope(5);
  for (const Case& c : cases) {
    serve(c.reply);
    // Removing the cache first shows the bare error text, then the same reply with a cache present
    // shows the fallback.
    fs::remove_all(dir_ / "KorvoChat");
    EXPECT_EQ(outcome(fetch()), c.without_cache);
    EXPECT_EQ(state_content(), std::nullopt);

    write_cache(cached);
    auto result = fetch();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->source, "cache");
    EXPECT_EQ(result->verified, verified(cached));
    EXPECT_EQ(state_content(), verified(cached));
    EXPECT_EQ(cache_text(), cached);
    // Clearing the state lets the next case's no-cache check expect nullopt again.
    state_.lock().slot().reset();
  }
}

TEST_F(BootstrapFetch, NoAnswerFallsBackToTheCache) {
  const RefusingPort refusing;
  BootstrapEndpoint refused = endpoint();
  refused.url = refusing.url();
  // The refused connection never yields a head, so the failure may fall back, but with no cache it
  // is returned as is.
  EXPECT_EQ(outcome(fetch(refused)),
            "bootstrap network error: error sending request for url (" + refusing.url() + ")");

  serve(ServerReply::with_fault(ServerFault::kCloseBeforeHead));
  EXPECT_EQ(outcome(fetch()),
            "bootstrap network error: error sending request for url (" + server_->url(kPath) + ")");
  EXPECT_EQ(state_content(), std::nullopt);

  write_cache(envelope(5));
  EXPECT_EQ(outcome(fetch(refused)), "source cache");
  EXPECT_EQ(outcome(fetch()), "source cache");
}

TEST_F(BootstrapFetch, BodyThatFailsHasNoFallback) {
  const std::string cached = envelope(5);
  write_cache(cached);
  BootstrapEndpoint quick = endpoint();
  // One second bounds the stalled body so the case ends quickly instead of waiting the fixture's
  // 30 seconds.
  quick.timeout = std::chrono::seconds(1);
  for (ServerFault fault : {ServerFault::kStallMidBody, ServerFault::kCloseMidBody}) {
    serve(ServerReply::with_fault(fault, envelope(6)));
    // A head was seen, so both faults end as "read error", which never falls back even though a
    // valid cache exists.
    EXPECT_EQ(outcome(fetch(quick)), "read error: request or response body error");
  }
  EXPECT_EQ(state_content(), std::nullopt);
  EXPECT_EQ(cache_text(), cached);
}

TEST_F(BootstrapFetch, OversizedBodyIsRefusedWithItsWholeSize) {
  const struct {
    std::string body;
    std::string text;
  } cases[] = {
      // At the limit the body is read as an envelope; one byte more is too large.
      {std::string(65'536, ' '),
       "SECURITY REJECTED: malformed bootstrap envelope: EOF while parsing a value at line 1 "
       "column 65536"},
      {std::string(65'537, ' '), "SECURITY REJECTED: bootstrap envelope too large (65537 bytes)"},
      // Far beyond the limit, sized as text: every stray byte becomes a three-byte U+FFFD.
      {std::string(3'000'000, '\x80'),
       "SECURITY REJECTED: bootstrap envelope too large (9000000 bytes)"},
      // Bytes that are valid below the limit but grow as text beyond it.
      {std::string(30'000, '\xFF'),
       "SECURITY REJECTED: bootstrap envelope too large (90000 bytes)"},
  };
  write_cache(envelope(5));
  // At 30'000 bytes the body is under 65'536 and kept whole, so the refusal comes from
  // verify_bootstrap seeing 90'000 bytes of text; the 3'000'000-byte case is refused earlier, as
  // incomplete, with 3'000'000 × 3.
  for (const auto& c : cases) {
    serve(ServerReply::text(200, c.body));
    EXPECT_EQ(outcome(fetch()), c.text);
  }
  EXPECT_EQ(state_content(), std::nullopt);
}

TEST_F(BootstrapFetch, RefusedEnvelopeChangesNeitherCacheNorState) {
  const std::string cached = envelope(5);
  write_cache(cached);
  state_.lock().slot() = verified(cached);
  const std::string foreign = signed_envelope(TestSigner::generate(), valid_config_json(6));
  serve_envelope(foreign);
  EXPECT_EQ(outcome(fetch()), "SECURITY REJECTED: bootstrap publicKey does not match pinned key");
  serve_envelope(foreign.substr(0, foreign.size() - 1));
  // rfind at position 0 tests only that the text starts with the prefix, since the parser's detail
  // varies.
  EXPECT_EQ(outcome(fetch()).rfind("SECURITY REJECTED: malformed bootstrap envelope: ", 0), 0u);
  EXPECT_EQ(cache_text(), cached);
  EXPECT_EQ(state_content(), verified(cached));
}

TEST_F(BootstrapFetch, RollbackTest) {
  const struct {
    std::optional<std::uint64_t> cached;
    std::optional<std::uint64_t> live;
    std::string outcome;
  } cases[] = {
      {10, 9, "SECURITY REJECTED: bootstrap rollback detected (issuedAt 9 < 10)"},
      {18446744073709551615u, 0,
       "SECURITY REJECTED: bootstrap rollback detected (issuedAt 0 < 18446744073709551615)"},
      {10, 10, "source live"},
      {10, 11, "source live"},
      {10, std::nullopt, "source live"},
      {std::nullopt, 1, "source live"},
  };
  for (const auto& c : cases) {
    const std::string cached = envelope(c.cached);
    // Padding makes the live text differ from the cached one even with the same configuration.
    const std::string live = envelope(c.live, "live");
    // Each case overwrites the cache, so the previous case's live envelope is not the one compared
    // against.
    write_cache(cached);
    serve_envelope(live);
    EXPECT_EQ(outcome(fetch()), c.outcome);
    // Only a live answer replaces the cache; a refused rollback leaves the older-cached text in
    // place.
    EXPECT_EQ(cache_text(), c.outcome == "source live" ? live : cached);
  }
}

TEST_F(BootstrapFetch, UnusableCacheIsIgnoredSilently) {
  // Unparsable text, an envelope over the size limit and one from a foreign signer all fail to
  // load, so their issuedAt of 99 never forms a rollback against the live 1.
  for (const std::string& damaged :
       {std::string("{not json"), envelope(99, std::string(70'000, 'x')),
        signed_envelope(TestSigner::generate(), valid_config_json(99))}) {
    write_cache(damaged);
    const std::string live = envelope(1);
    serve_envelope(live);
    EXPECT_EQ(outcome(fetch()), "source live") << "no rollback test against an unusable cache";
    EXPECT_EQ(cache_text(), live);
  }
}

TEST_F(BootstrapFetch, UnwritableCacheStillAnswersLive) {
  // A plain file where the cache directory belongs makes the cache write fail; the fetch ignores
  // that result.
  std::ofstream(dir_ / "KorvoChat") << "a file where the folder should be";
  serve_envelope(envelope(1));
  EXPECT_EQ(outcome(fetch()), "source live");
  EXPECT_TRUE(state_content().has_value());
}

TEST_F(BootstrapFetch, PoisonedStateIsLeftAsItIsWhileTheFetchAnswers) {
  const std::string old = envelope(1);
  state_.lock().slot() = verified(old);
  // Poisoned, the lock makes keep_in_state leave the slot alone, though the fetch still answers
  // and caches.
  state_.poison_for_testing();

  const std::string live = envelope(2);
  serve_envelope(live);
  auto result = fetch();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->verified, verified(live));
  EXPECT_EQ(cache_text(), live);

  serve(ServerReply::text(503, ""));
  // The cache now holds envelope(2), so the 503 falls back to it, yet the state still holds the
  // old envelope.
  EXPECT_EQ(outcome(fetch()), "source cache");
  EXPECT_EQ(state_content(), verified(old));
}

// Trust comes from the roots the fetch is given (for the command, the compiled-in set), never from
// the places where OpenSSL looks for the system's certificates.
TEST_F(BootstrapFetch, ServerTrustedOnlyByTheSystemStoreIsRefused) {
  const fs::path store = dir_ / "store";
  fs::create_directories(store);
  std::ofstream(store / "ca-certificates.crt") << ca_.cert_pem();
  // The hashed name is the one under which OpenSSL searches a certificate directory, so both the
  // file and directory lookups would find the CA.
  std::ofstream(store / ca_.hashed_file_name()) << ca_.cert_pem();
  env_.set("SSL_CERT_FILE", (store / "ca-certificates.crt").string());
  env_.set("SSL_CERT_DIR", store.string());

  serve_envelope(envelope(1));
  BootstrapEndpoint compiled_in = endpoint();
  // With no roots given the client uses its compiled-in set, which does not contain the test CA.
  compiled_in.root_pem.reset();
  EXPECT_EQ(outcome(fetch(compiled_in)),
            "bootstrap network error: error sending request for url (" + server_->url(kPath) + ")");
  // Zero requests means the handshake failed before any HTTP request reached the server.
  EXPECT_EQ(server_->request_count(), 0u);
}

}  // namespace
}  // namespace korvo::bootstrap
