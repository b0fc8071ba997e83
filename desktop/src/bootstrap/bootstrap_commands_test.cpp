// The three commands as a page invokes them: through the dispatcher, as the program's table lists
// them, with the fake host. (shell/korvo_invoke_test.cpp runs the verify command through the
// korvo-invoke program.)
#include "bootstrap/bootstrap_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/invoke_harness.h"
#include "app/verified_bootstrap_state.h"
#include "base/task_runtime.h"
#include "bootstrap/bootstrap_fetch.h"
#include "bootstrap/bootstrap_test_signer.h"
#include "bootstrap/service_identity.h"
#include "bootstrap/verify_bootstrap.h"
#include "json/json_writer.h"
#include "platform/fake/fake_host.h"
#include "testing/loopback_server.h"
#include "testing/scoped_env.h"
#include "testing/scratch_dir.h"
#include "testing/test_ca.h"
#include "testing/test_proxy.h"

namespace korvo::bootstrap {
namespace {

namespace fs = std::filesystem;
using bootstrap_test::signed_envelope;
using bootstrap_test::TestSigner;
using bootstrap_test::valid_config_json;
using platform::FakeHost;
using platform::FakeWindow;

// Only the three bootstrap commands are registered, the fetch being the one asynchronous command;
// any other name cannot be reached here.
const app::CommandSpec kCommands[] = {
    {"korvo_verify_bootstrap", app::CommandMode::kSync, &korvo_verify_bootstrap},
    {"korvo_open_verified_chat", app::CommandMode::kSync, &korvo_open_verified_chat},
    {"korvo_fetch_bootstrap", app::CommandMode::kAsync, &korvo_fetch_bootstrap},
};

// The fixture key is the test profile's compiled-in signer key; with the production profile the
// cases that rely on the compiled-in key are skipped.
bool fixture_key_is_built_in() {
  // Comparing keys at run time lets the same test binary run under either profile.
  return TestSigner::fixture().public_key_b64url() == kBootstrapSignerKeyB64url;
}

class BootstrapCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // LOCALAPPDATA points at the scratch folder, so the fetch looks for its cache file under
    // dir_/KorvoChat rather than in the user's data.
    env_.set("LOCALAPPDATA", dir_.string());
    // open_verified_chat needs a main window; the last failure case closes it to show the error.
    main_ = host_.add_window("main");
  }

  // What korvo-invoke would print for this call: the host operations it made, one line each,
  // then the answer or "error: {text}".
  std::string invoke(const std::string& command, const std::string& args = "{}") {
    app::CommandContext context;
    context.host = &host_;
    context.runtime = &runtime_;
    context.bootstrap_state = &state_;
    // The output starts with the whole host log, so one line per entry logged by earlier calls is
    // cut off the front: after calls that logged three lines, earlier is 3 and three lines go.
    const std::size_t earlier = host_.log().size();
    std::string output = app::invoke_once(kCommands, command, args, host_, context).output;
    for (std::size_t i = 0; i < earlier; ++i) output.erase(0, output.find('\n') + 1);
    // The newline ending the answer line is dropped, so expected texts need none.
    if (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
  }
  std::string verify(std::string_view envelope, std::optional<std::string> key_json = {}) {
    json::JsonWriter w;
    w.begin_object().key("envelopeJson").string(envelope);
    // raw writes the argument's JSON as given, so a case can pass a number or null instead of a
    // string.
    if (key_json) w.key("pinnedPubkeyB64url").raw(*key_json);
    w.end_object();
    return invoke("korvo_verify_bootstrap", w.take());
  }
  void set_state(std::string chat_origin) {
    // Starts from a real verified record and changes only the chat origin, filling the state
    // without the fetch command.
    VerifiedBootstrap verified = verify_bootstrap(as_bytes(good_), key_).value();
    verified.config.endpoints.chat_origin = std::move(chat_origin);
    state_.lock().slot() = std::move(verified);
  }

  // Declared in this order because key_ and good_ are built from signer_.
  const TestSigner signer_ = TestSigner::fixture();
  const std::string key_ = signer_.public_key_b64url();
  const std::string good_ = signed_envelope(signer_, valid_config_json(3));
  korvo::testing::ScopedEnv env_;
  const korvo::testing::ScratchDir scratch_{"korvo-bootstrap-commands-test"};
  const fs::path dir_ = scratch_.path();
  FakeHost host_{FakeHost::Posting::kQueued};
  std::shared_ptr<FakeWindow> main_;
  app::VerifiedBootstrapState state_;
  TaskRuntime runtime_;  // last: its end waits for the tasks that use the others
};

TEST_F(BootstrapCommands, VerifyAnswersTheRecordOrTheBareErrorText) {
  const std::string record =
      serialize_verified_bootstrap(verify_bootstrap(as_bytes(good_), key_).value());
  const std::string other = TestSigner::generate().public_key_b64url();
  // Rows cover the matching key, the same key wrapped in white space, another signer's key, blank
  // and empty keys, a padded key and a number in place of a string.
  const struct {
    std::optional<std::string> key_json;
    std::string answer;
  } cases[] = {
      {json::json_string(key_), record},
      {json::json_string(" \n" + key_ + "\t"), record},  // handed on untrimmed; the decoder trims
      {json::json_string(other), "error: bootstrap publicKey does not match pinned key"},
      {json::json_string("   "), "error: invalid pinned public key: empty string is not allowed"},
      {json::json_string(""), "error: invalid pinned public key: empty string is not allowed"},
      {json::json_string(key_ + "="),
       "error: invalid pinned public key: base64url padding '=' not allowed"},
      {"5",
       "error: invalid args `pinnedPubkeyB64url` for command `korvo_verify_bootstrap`: invalid "
       "type: integer `5`, expected a string"},
  };
  // Every row has a key, so dereferencing it for the failure message is always valid.
  for (const auto& c : cases) EXPECT_EQ(verify(good_, c.key_json), c.answer) << *c.key_json;

  // A body that parses but lacks fields fails in the verifier, which reports the parser's
  // position.
  EXPECT_EQ(
      verify("{}", json::json_string(key_)),
      "error: malformed bootstrap envelope: missing field `schemaVersion` at line 1 column 2");
  // The snake_case name is not recognised, so the required envelopeJson is reported missing.
  EXPECT_EQ(invoke("korvo_verify_bootstrap", R"({"envelope_json":"{}"})"),
            "error: invalid args `envelopeJson` for command `korvo_verify_bootstrap`: command "
            "korvo_verify_bootstrap missing required key envelopeJson");
  EXPECT_FALSE(state_.lock().slot().has_value()) << "the verify command touches no state";
}

TEST_F(BootstrapCommands, VerifyWithoutAKeyUsesTheBuiltInOne) {
  if (!fixture_key_is_built_in()) GTEST_SKIP() << "needs the test service profile";
  const std::string record =
      serialize_verified_bootstrap(verify_bootstrap(as_bytes(good_), key_).value());
  // Both an absent key and a JSON null fall back to the compiled-in key, which equals the fixture
  // key here, so the record matches and reports pinned as true.
  EXPECT_EQ(verify(good_), record);
  EXPECT_EQ(verify(good_, "null"), record);
  EXPECT_NE(record.find(R"("pinned":true)"), std::string::npos);
}

TEST_F(BootstrapCommands, OpenChatNeedsAVerifiedHealthyState) {
  // The command first refuses with an empty slot, then refuses again with a filled slot whose lock
  // is poisoned.
  EXPECT_EQ(invoke("korvo_open_verified_chat"), "error: bootstrap not verified yet");
  set_state("https://chat.korvo.test");
  state_.poison_for_testing();
  EXPECT_EQ(invoke("korvo_open_verified_chat"), "error: state lock error");
  EXPECT_EQ(host_.log(), std::vector<std::string>{}) << "no window was touched";
}

TEST_F(BootstrapCommands, OpenChatNavigatesShowsAndFocusesMain) {
  const struct {
    std::string origin;
    std::string opened;
  } cases[] = {
      {"https://chat.korvo.test", "https://chat.korvo.test/"},
      {"https://chat.korvo.test/", "https://chat.korvo.test/"},
      {"https://chat.korvo.test///", "https://chat.korvo.test/"},
  };
  // Every origin, however many trailing slashes it has, opens the same URL with exactly one slash.
  for (const auto& c : cases) {
    set_state(c.origin);
    // Hiding and minimizing first makes the command's show and focus calls visible in the log.
    ASSERT_TRUE(main_->hide().has_value());  // closed by the user: hidden to the tray
    main_->set_minimized(true);
    EXPECT_EQ(invoke("korvo_open_verified_chat"), "host navigate main " + c.opened +
                                                      "\nhost show main\nhost focus main\n\"" +
                                                      c.opened + "\"")
        << c.origin;
    EXPECT_TRUE(main_->visible());
    EXPECT_TRUE(main_->focused());
    EXPECT_TRUE(main_->minimized()) << "a minimized window is not restored";
    EXPECT_EQ(main_->url(), c.opened);
  }
}

TEST_F(BootstrapCommands, OpenChatFailures) {
  // An origin without a scheme fails URL parsing before any window call, so no host line precedes
  // the error.
  set_state("no scheme here");
  EXPECT_EQ(invoke("korvo_open_verified_chat"), "error: invalid url: Bad scheme");

  set_state("https://chat.korvo.test");
  // A failed navigate is logged and then becomes the error; show and focus are not tried.
  main_->set_failure(FakeWindow::Op::kNavigate, "webview gone");
  EXPECT_EQ(invoke("korvo_open_verified_chat"),
            "host navigate main https://chat.korvo.test/\nerror: webview gone");

  // Showing and focusing are best effort.
  main_->set_failure(FakeWindow::Op::kNavigate, std::nullopt);
  main_->set_failure(FakeWindow::Op::kShow, "cannot show");
  main_->set_failure(FakeWindow::Op::kSetFocus, "cannot focus");
  // Show and focus failures are logged, yet the answer is still the opened URL.
  EXPECT_EQ(invoke("korvo_open_verified_chat"),
            "host navigate main https://chat.korvo.test/\nhost show main\nhost focus main\n"
            "\"https://chat.korvo.test/\"");

  // With main closed the command fails before any host call.
  host_.close_window("main");
  EXPECT_EQ(invoke("korvo_open_verified_chat"), "error: main window not found");
}

// The fetch command with the compiled-in endpoint: sent through a proxy on loopback (the proxy
// settings of the environment apply), which refuses to reach the service, so the cache serves.
TEST_F(BootstrapCommands, FetchCommandFallsBackAndOpenChatFollows) {
  if (!fixture_key_is_built_in()) GTEST_SKIP() << "needs the test service profile";
  // The proxy records the target of each connection and reaches nothing, so the fetch stays off
  // the network.
  korvo::testing::TestProxy proxy({korvo::testing::TestProxy::Kind::kHttp, nullptr});
  env_.set("https_proxy", proxy.url());

  EXPECT_EQ(invoke("korvo_open_verified_chat"), "error: bootstrap not verified yet");
  // With no cache file yet, the network failure is the answer and the state stays empty.
  EXPECT_EQ(invoke("korvo_fetch_bootstrap"),
            "error: bootstrap network error: error sending request for url (" +
                std::string(kBootstrapUrl) + ")");
  ASSERT_EQ(proxy.connections().size(), 1u);
  // One connection to the chat host on port 443 shows the compiled-in URL was used.
  EXPECT_EQ(proxy.connections()[0].target, std::string(kChatHost) + ":443");
  EXPECT_EQ(invoke("korvo_open_verified_chat"), "error: bootstrap not verified yet");

  fs::create_directories(dir_ / "KorvoChat");
  // A cache file holding the good envelope lets the same failing fetch answer from cache and fill
  // the state, so opening the chat then succeeds.
  std::ofstream(dir_ / "KorvoChat" / "bootstrap-envelope.json") << good_;
  const std::string record =
      serialize_verified_bootstrap(verify_bootstrap(as_bytes(good_), key_).value());
  // The answer names the cache as its source and embeds the pinned key and the same record the
  // verify command gives.
  EXPECT_EQ(invoke("korvo_fetch_bootstrap"),
            R"({"source":"cache","appVersion":"0.1.2","pinnedPubkey":")" + key_ +
                R"(","verified":)" + record + "}");
  EXPECT_EQ(invoke("korvo_open_verified_chat"),
            "host navigate main https://chat.korvo.test/\nhost show main\nhost focus main\n"
            "\"https://chat.korvo.test/\"");
}

}  // namespace
}  // namespace korvo::bootstrap
