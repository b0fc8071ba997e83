// The two pages in the real program: the start page fetches the signed configuration from a
// loopback HTTPS server standing in for the chat host, verifies it and opens the chat in window
// `main`; the Control Center lists a vault file and decrypts it into Inbox.
//
// The program reaches the server through the usual proxy variable (https_proxy), and trusts its
// CA through the test build's KORVO_TEST_BOOTSTRAP_ROOTS; its web views go through the same proxy.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/base64.h"
#include "bootstrap/bootstrap_test_signer.h"
#include "bootstrap/service_identity.h"
#include "container/container_writer.h"
#include "e2e/desktop_session.h"
#include "json/json_writer.h"
#include "testing/loopback_server.h"
#include "testing/test_ca.h"
#include "testing/test_proxy.h"

namespace korvo::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kBootstrapPath[] = "/api/client/v1/bootstrap";
const std::string kChatPage = std::string(kChatOrigin) + "/";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out) << path;
}

class PagesE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ca_ = new testing::TestCa(testing::TestCa::create());
    server_ = new testing::LoopbackServer(
        testing::LoopbackServer::Options{ca_, {std::string(kChatHost)}, false});
    envelope_ = bootstrap_test::signed_envelope(bootstrap_test::TestSigner::fixture(),
                                                bootstrap_test::valid_config_json(1700000000));
    server_->on(kBootstrapPath, [](const testing::ServerRequest&) {
      auto reply = testing::ServerReply::text(200, envelope_);
      reply.headers.push_back({"Content-Type", "application/json"});
      return reply;
    });
    server_->on("/", [](const testing::ServerRequest&) {
      auto reply = testing::ServerReply::text(200, "<!doctype html><title>chat</title>chat");
      reply.headers.push_back({"Content-Type", "text/html"});
      return reply;
    });
    proxy_ = new testing::TestProxy(testing::TestProxy::Options{});
    proxy_->route(std::string(kChatHost) + ":443", server_->port());

    roots_ = std::filesystem::temp_directory_path() /
             ("korvo-pages-e2e-roots-" + std::to_string(getpid()) + ".pem");
    std::ofstream(roots_, std::ios::binary) << ca_->cert_pem();

    DesktopSession::Options options;
    options.program = KORVO_DESKTOP_PROGRAM;
    options.web_proxy_url = proxy_->url();
    options.trusted_cert_pem = server_->cert_pem();
    options.trusted_hosts = {std::string(kChatHost)};
    options.keyring = true;
    options.env = {"https_proxy=" + proxy_->url(), "KORVO_TEST_BOOTSTRAP_ROOTS=" + roots_.string()};
    auto started = DesktopSession::start(std::move(options));
    if (!started) {
      start_error_ = started.error();
      return;
    }
    session_ = started->release();
    // The start page opens the chat by itself once the fetch has succeeded; every test starts
    // after that, so no test's page is replaced by it.
    auto opened = session_->wait_for_page(kChatPage, 30s);
    if (!opened) start_error_ = opened.error();
  }

  static void TearDownTestSuite() {
    delete session_;
    delete proxy_;
    delete server_;
    delete ca_;
    std::error_code ignored;
    std::filesystem::remove(roots_, ignored);
  }

  void SetUp() override { ASSERT_NE(session_, nullptr) << start_error_; }

  // Runs `script` in the current page until it returns a string, and gives that string.
  static std::string wait_for_text(std::string_view script, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto value = session_->driver().execute(script);
      if (value && value->is_string()) return value->as_string();
      std::this_thread::sleep_for(50ms);
    }
    return "(timed out: " + std::string(script) + ")";
  }

  static void screenshot(std::string_view name) {
    const auto path = std::filesystem::path(KORVO_ARTIFACT_DIR) / "e2e" / name;
    auto saved = session_->save_screenshot(path);
    EXPECT_TRUE(saved) << saved.error();
  }

  static inline testing::TestCa* ca_ = nullptr;
  static inline testing::LoopbackServer* server_ = nullptr;
  static inline testing::TestProxy* proxy_ = nullptr;
  static inline DesktopSession* session_ = nullptr;
  static inline std::string envelope_;
  static inline std::filesystem::path roots_;
  static inline std::string start_error_;
};

TEST_F(PagesE2e, TheStartPageFetchesVerifiesAndOpensTheChatInWindowMain) {
  EXPECT_TRUE(start_error_.empty()) << start_error_;
  auto url = session_->driver().current_url();
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->as_string(), kChatPage);

  const auto requests = server_->requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().path, kBootstrapPath);
  EXPECT_EQ(requests.front().header("User-Agent").value_or(""), "KorvoDesktop/0.1.2");
  EXPECT_EQ(server_->request_count(kBootstrapPath), 1u);
  // The verified envelope was cached as it came.
  EXPECT_EQ(read_file(session_->local_app_data() / "KorvoChat" / "bootstrap-envelope.json"),
            envelope_);
  screenshot("main-chat-opened.png");
}

TEST_F(PagesE2e, TheControlCenterListsAVaultFileAndDecryptsItIntoTheInbox) {
  // A file sealed as the vault watcher would seal it, its key in the keyring.
  std::string plain = "Biên bản họp — bản mã hoá\n";
  // Bytes that do not compress, so that the vault file stays as large as the plaintext.
  std::uint32_t x = 2463534242u;
  for (int i = 0; i < 3000; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    plain.push_back(static_cast<char>(x & 0xff));
  }
  auto sealed = encrypt_file(as_bytes(plain), "bien-ban.txt");
  ASSERT_TRUE(sealed);
  const std::string key = base64url_encode(sealed->file_key().bytes());
  const Bytes container = container_to_bytes(std::move(*sealed));
  const auto drive = session_->local_app_data() / "KorvoChat" / "KorvoDrive";
  write_file(drive / "Vault" / "bien-ban.txt.korvo", as_text(container));
  // Both sizes are KB-sized, shown with one decimal.
  const auto kb = [](std::size_t n) { return fmt::format("{:.1f} KB", n / 1024.0); };

  ASSERT_TRUE(session_->load("korvo://app/control-center.html"));
  const std::string account = R"({"account":"vault:bien-ban.txt.korvo","secret":)";
  auto stored = session_->invoke("korvo_keystore_set", account + json::json_string(key) + "}");
  ASSERT_TRUE(stored && stored->ok) << (stored ? stored->json : stored.error());

  // What the page shows once its answers have come (null until then).
  constexpr std::string_view kPill = R"JS(
      const pill = document.getElementById('top-pill').textContent;
      return pill.startsWith('Đang') ? null : pill;)JS";
  constexpr std::string_view kFirstRow = R"JS(
      const row = document.querySelector('#vault-list .row .name');
      return row && row.textContent;)JS";
  constexpr std::string_view kVaultStatus = R"JS(
      const status = document.getElementById('vault-status').textContent;
      return status === '' || status.startsWith('Đang') ? null : status;)JS";
  EXPECT_EQ(wait_for_text(kPill, 20s), "Ed25519 Verified ✓ (Live)");
  EXPECT_EQ(wait_for_text(kFirstRow, 10s), "🔒 bien-ban.txt.korvo (" + kb(container.size()) + ")");

  ASSERT_TRUE(session_->driver().execute(
      "document.querySelector('#vault-list .row button').click(); return 1;"));
  EXPECT_EQ(wait_for_text(kVaultStatus, 20s),
            "✓ Đã giải mã → Inbox: bien-ban.txt (" + kb(plain.size()) + ")");
  EXPECT_EQ(read_file(drive / "Inbox" / "bien-ban.txt"), plain);
  screenshot("control-center-decrypted.png");
}

}  // namespace
}  // namespace korvo::e2e
