// The real program end to end: korvo-desktop under WebKitWebDriver, on the test session's display,
// with a notification service on a bus of its own, and a loopback HTTPS server standing in for
// the chat origin (reached through a proxy that routes its name to the server, its certificate
// accepted for this test only).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "bootstrap/service_identity.h"
#include "e2e/desktop_session.h"
#include "e2e/x11_windows.h"
#include "json/json_writer.h"
#include "testing/loopback_server.h"
#include "testing/test_ca.h"
#include "testing/test_proxy.h"

namespace korvo::e2e {
namespace {

using namespace std::chrono_literals;

// A second host on the same loopback server; every command from its pages is expected to be
// refused.
constexpr char kFrameHost[] = "frame.other.test";

std::string chat_url(std::string_view path) { return std::string(kChatOrigin) + std::string(path); }

// Serializes a driver answer as compact JSON, so whole values compare as text, e.g. a string comes
// back quoted.
std::string text_of(const json::JsonValue& value) { return json::JsonWriter().value(value).take(); }

class DesktopE2e : public ::testing::Test {
 protected:
  // Runs once per suite, so one program serves every test. Each test therefore loads the page it
  // needs rather than relying on where the previous test left off.
  static void SetUpTestSuite() {
    // These are static raw pointers, deleted in TearDownTestSuite in the reverse order of
    // creation.
    ca_ = new testing::TestCa(testing::TestCa::create());
    server_ = new testing::LoopbackServer(
        testing::LoopbackServer::Options{ca_, {std::string(kChatHost), kFrameHost}, false});
    server_->on("/chat.html", [](const testing::ServerRequest&) {
      auto reply = testing::ServerReply::text(
          200, std::string("<!doctype html><title>chat</title><h1>chat</h1>"
                           "<iframe src=\"https://") +
                   kFrameHost + "/frame.html\"></iframe>");
      reply.headers.push_back({"Content-Type", "text/html"});
      return reply;
    });
    server_->on("/frame.html", [](const testing::ServerRequest&) {
      auto reply = testing::ServerReply::text(200, "<!doctype html><title>frame</title>frame");
      reply.headers.push_back({"Content-Type", "text/html"});
      return reply;
    });
    // Every other path of either host: a plain page.
    server_->on_unmatched([](const testing::ServerRequest&) {
      auto reply = testing::ServerReply::text(200, "<!doctype html><title>page</title>page");
      reply.headers.push_back({"Content-Type", "text/html"});
      return reply;
    });
    // The proxy sends both names on port 443 to the loopback server's port, and the program is
    // pointed at it below.
    proxy_ = new testing::TestProxy(testing::TestProxy::Options{});
    proxy_->route(std::string(kChatHost) + ":443", server_->port());
    proxy_->route(std::string(kFrameHost) + ":443", server_->port());

    DesktopSession::Options options;
    options.program = KORVO_DESKTOP_PROGRAM;
    options.web_proxy_url = proxy_->url();
    options.trusted_cert_pem = server_->cert_pem();
    options.trusted_hosts = {std::string(kChatHost), kFrameHost};
    auto started = DesktopSession::start(std::move(options));
    // An ASSERT here only returns from SetUpTestSuite. session_ then stays null, and SetUp fails
    // each test with a clear message.
    ASSERT_TRUE(started) << started.error();
    // release() hands ownership to the static pointer.
    session_ = started->release();
    // 20 s allows for the program's start-up; later page loads wait 10 s.
    auto start_page = session_->wait_for_page("korvo://app/index.html", 20s);
    ASSERT_TRUE(start_page) << start_page.error();
  }

  static void TearDownTestSuite() {
    // The session goes first, so its destructor stops the program while the proxy and server still
    // exist.
    delete session_;
    delete proxy_;
    delete server_;
    delete ca_;
  }

  void SetUp() override { ASSERT_NE(session_, nullptr) << "the program did not start"; }

  // The answer of a command invoked from the current page, "ok {json}" or "error {json}".
  static std::string invoke(std::string_view name, std::string_view args_json = "{}") {
    // The "driver: " prefix keeps a failed script from ever matching an expected "ok" or "error"
    // answer.
    auto outcome = session_->invoke(name, args_json);
    if (!outcome) return "driver: " + outcome.error();
    // The JSON comes from the page's JSON.stringify, e.g. a null result gives "ok null" and a
    // string gives ok "0.1.2".
    return (outcome->ok ? "ok " : "error ") + outcome->json;
  }

  static inline testing::TestCa* ca_ = nullptr;
  static inline testing::LoopbackServer* server_ = nullptr;
  static inline testing::TestProxy* proxy_ = nullptr;
  static inline DesktopSession* session_ = nullptr;
};

TEST_F(DesktopE2e, WindowMainOpensWithTheStartPage) {
  auto url = session_->driver().current_url();
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->as_string(), "korvo://app/index.html");
  auto rect = session_->driver().window_rect();
  ASSERT_TRUE(rect) << rect.error();
  EXPECT_GE(rect->find("width")->as_number().as_double(), 1120);
  EXPECT_GE(rect->find("height")->as_number().as_double(), 760);
  // What a person sees, kept with the build.
  const auto shot = std::filesystem::path(KORVO_ARTIFACT_DIR) / "e2e" / "main-start-page.png";
  auto saved = session_->save_screenshot(shot);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_GT(std::filesystem::file_size(shot), 1000u);
}

TEST_F(DesktopE2e, ALocalPageIsAnsweredItsCommands) {
  // The start page is loaded again because an earlier test may have left the window elsewhere.
  ASSERT_TRUE(session_->load("korvo://app/index.html"));
  const std::string info = invoke("korvo_desktop_info");
  // Only the fixed prefix is compared, since the rest holds per-run paths, among them the
  // session's LOCALAPPDATA, checked next.
  EXPECT_TRUE(info.starts_with(R"(ok {"os":"linux","version":"0.1.2","nativeCore":true,)")) << info;
  EXPECT_NE(info.find(session_->local_app_data().string()), std::string::npos) << info;
  EXPECT_EQ(invoke("korvo_focus_window"), "ok null");
  // The ACL lets local pages call this command, but the command refuses until bootstrap is
  // verified, which never happens in this suite.
  EXPECT_EQ(invoke("korvo_open_verified_chat"), R"(error "bootstrap not verified yet")");
  // An unknown command is "not found", while a known command outside the grants is refused by the
  // ACL.
  EXPECT_EQ(invoke("korvo_nothing"), R"(error "command korvo_nothing not found")");
  EXPECT_EQ(invoke("plugin:app|exit"), R"(error "Command plugin:app|exit not allowed by ACL")");
}

TEST_F(DesktopE2e, TheLocalOriginServesOnlyItsPagesAndNeverARemotePage) {
  // document.body can be null, so the script falls back to ''.
  constexpr std::string_view kBody = "return document.body ? document.body.textContent : '';";
  // A missing file on the app host and any other host of the scheme both get the same "not found"
  // body.
  for (const char* url : {"korvo://app/missing.html", "korvo://elsewhere/index.html"}) {
    ASSERT_TRUE(session_->driver().navigate(url));
    auto body = session_->driver().execute(kBody);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(text_of(*body), R"("not found")") << url;
  }
  ASSERT_TRUE(session_->load(chat_url("/chat.html")));
  // execute_async passes a callback as the last argument, and the script settles it with 'served'
  // or with the fetch error's text.
  auto fetched = session_->driver().execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    fetch('korvo://app/index.html').then(() => done('served'), (error) => done(String(error)));
  )JS");
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(text_of(*fetched), R"("TypeError: Load failed")");
  // A remote page cannot send the window to a local page either.
  ASSERT_TRUE(session_->driver().execute(
      "setTimeout(() => { location.href = 'korvo://app/index.html'; }, 0); return 1;"));
  // A refused navigation fires no event to wait on, so the test waits a fixed 500 ms and then
  // checks that the address has not changed.
  std::this_thread::sleep_for(500ms);
  auto url = session_->driver().current_url();
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->as_string(), chat_url("/chat.html"));
}

TEST_F(DesktopE2e, TheChatOriginGetsOnlyWhatTheGrantsGiveIt) {
  ASSERT_TRUE(session_->load(chat_url("/chat.html")));
  // The chat origin's grants include plugin:app|version but none of the program's own commands.
  EXPECT_EQ(invoke("korvo_keystore_get", R"({"account":"a"})"),
            R"(error "Command korvo_keystore_get not allowed by ACL")");
  EXPECT_EQ(invoke("korvo_desktop_info"),
            R"(error "Command korvo_desktop_info not allowed by ACL")");
  EXPECT_EQ(invoke("plugin:app|version"), R"(ok "0.1.2")");
}

// The page's address as the bridge reads it: the web view keeps a backslash in the query and the
// fragment, and reads one in the path, or before it, as '/'.
TEST_F(DesktopE2e, BackslashesAfterTheHostLeaveTheOriginAsItIs) {
  struct Case {
    std::string load;
    std::string shown;  // location.href once loaded
    std::string answer;
  };
  const std::string frame = std::string("https://") + kFrameHost;
  const std::string version = R"(ok "0.1.2")";
  const std::string refused = R"(error "Command plugin:app|version not allowed by ACL")";
  // The first three cases stay on the chat origin and are answered; the last three are on the
  // frame host and refused. The last case shows that frame host, backslash, @, chat host reads as
  // a path on the frame host, not as user info before the chat host.
  const Case cases[] = {
      {chat_url("/page?q=C:\\Users\\x"), chat_url("/page?q=C:\\Users\\x"), version},
      {chat_url("/page#/search/a\\b"), chat_url("/page#/search/a\\b"), version},
      {chat_url("/search\\a"), chat_url("/search/a"), version},
      {frame + "/page?q=C:\\Users\\x", frame + "/page?q=C:\\Users\\x", refused},
      {frame + "/page#/search/a\\b", frame + "/page#/search/a\\b", refused},
      {frame + "\\@" + std::string(kChatHost) + "/page",
       frame + "/@" + std::string(kChatHost) + "/page", refused},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(session_->driver().navigate(c.load)) << c.load;
    // The wait uses the address the view shows after its rewriting, e.g. /search\a becomes
    // /search/a, not the address that was loaded.
    auto shown = session_->wait_for_page(c.shown, 10s);
    ASSERT_TRUE(shown) << c.load << ": " << shown.error();
    EXPECT_EQ(invoke("plugin:app|version"), c.answer) << c.load;
  }
}

TEST_F(DesktopE2e, TheChatPageGetsTheGrantedBuiltInsAndNoOthers) {
  ASSERT_TRUE(session_->load(chat_url("/chat.html")));
  EXPECT_EQ(invoke("plugin:app|version"), R"(ok "0.1.2")");

  // The daemon keeps every notification of the suite, so the baseline is the current count, not
  // zero.
  const std::size_t before = session_->notifications().received().size();
  EXPECT_EQ(invoke("plugin:notification|notify", R"({"options":{"title":"Tin mới","body":"2"}})"),
            "ok null");
  ASSERT_TRUE(session_->notifications().wait_for(before + 1, 5s));
  EXPECT_EQ(session_->notifications().received().back().summary, "Tin mới");

  // The open dialog waits for the user, modal to main; closing it answers null.
  auto x11 = X11Windows::open(session_->display());
  ASSERT_TRUE(x11) << x11.error();
  constexpr char kDialogTitle[] = "Chọn tệp — e2e";
  std::string answered;
  // invoke blocks until the dialog answers, so it runs on another thread while this one finds the
  // dialog and closes it.
  std::thread page([&answered] {
    answered = invoke("plugin:dialog|open", R"({"options":{"title":"Chọn tệp — e2e"}})");
  });
  const bool shown = (*x11)->wait_viewable(kDialogTitle, 1, 10s);
  if (shown) {
    // Closing the window instead of choosing a file is what makes the expected answer null.
    EXPECT_TRUE((*x11)->request_close((*x11)->find(kDialogTitle).front().id));
  }
  // The thread is joined before the ASSERT, because destroying a joinable std::thread calls
  // std::terminate.
  page.join();
  ASSERT_TRUE(shown) << "no dialog";
  EXPECT_EQ(answered, "ok null");

  // Other built-ins of the same plugins stay refused even though notify, open and version are
  // granted.
  for (const char* name : {"plugin:dialog|message", "plugin:window|close", "plugin:app|exit"}) {
    EXPECT_EQ(invoke(name), "error \"Command " + std::string(name) + " not allowed by ACL\"");
  }
}

TEST_F(DesktopE2e, WindowQueriesSeeTheRealWindow) {
  ASSERT_TRUE(session_->load("korvo://app/index.html"));
  EXPECT_EQ(invoke("plugin:window|title"), R"(ok "Korvo-Chat — ORDAX")");
  EXPECT_EQ(invoke("plugin:window|is_visible"), "ok true");
  EXPECT_EQ(invoke("plugin:window|is_decorated"), "ok true");
  EXPECT_EQ(invoke("plugin:window|get_all_windows"), R"(ok ["main"])");
  auto size = session_->invoke("plugin:window|inner_size");
  // The failure message shows the command's JSON error, or the driver's error if the script itself
  // failed.
  ASSERT_TRUE(size && size->ok) << (size ? size->json : size.error());
  auto parsed = json::parse_json_value(size->json);
  ASSERT_TRUE(parsed);
  EXPECT_GE(parsed->find("width")->as_number().as_double(), 1120);
  const std::string primary = invoke("plugin:window|primary_monitor");
  // This is the Xvfb screen that DesktopSession sets up at 1280x800.
  EXPECT_NE(primary.find(R"("size":{"width":1280,"height":800})"), std::string::npos) << primary;
}

TEST_F(DesktopE2e, AFrameFromAnotherOriginGetsNothing) {
  ASSERT_TRUE(session_->load(chat_url("/chat.html")));
  // The page itself may call this built-in; the frame inside it, under its own address, may not.
  ASSERT_EQ(invoke("plugin:app|version"), R"(ok "0.1.2")");
  // Selects the page's only iframe; switch_to_frame("null") at the end returns to the top page, so
  // later tests are not left inside the frame.
  auto into = session_->driver().switch_to_frame("0");
  ASSERT_TRUE(into) << into.error();
  auto where = session_->driver().execute(
      "return [location.href, typeof (window.webkit && window.webkit.messageHandlers)];");
  ASSERT_TRUE(where) << where.error();
  EXPECT_EQ(text_of(*where), R"(["https://frame.other.test/frame.html","undefined"])");
  // The command the page was just allowed is refused here, so the refusal comes from the frame's
  // origin and not from the command.
  EXPECT_EQ(invoke("plugin:app|version"),
            R"(error "Command plugin:app|version not allowed by ACL")");
  EXPECT_EQ(invoke("korvo_desktop_info"),
            R"(error "Command korvo_desktop_info not allowed by ACL")");
  ASSERT_TRUE(session_->driver().switch_to_frame("null"));
}

TEST_F(DesktopE2e, AnEventEmittedFromATaskReachesThePage) {
  ASSERT_TRUE(session_->load("korvo://app/index.html"));
  // The listener is registered before emit is invoked so the event cannot arrive unheard, and
  // stop() removes it after the first message.
  constexpr std::string_view kListen = R"JS(
    const done = arguments[arguments.length - 1];
    const stop = window.korvoHost.listen('e2e-progress', (message) => {
      stop();
      done(JSON.stringify(message));
    });
    window.korvoHost.invoke('plugin:event|emit',
                            {event: 'e2e-progress', payload: {done: 1, total: 2, text: '</script>"'}})
        .catch((error) => done(error));
  )JS";
  auto heard = session_->driver().execute_async(kListen);
  ASSERT_TRUE(heard) << heard.error();
  ASSERT_TRUE(heard->is_string()) << text_of(*heard);
  // The payload's </script> and quote must come back byte for byte.
  EXPECT_EQ(heard->as_string(),
            R"({"event":"e2e-progress","payload":{"done":1,"total":2,"text":"</script>\""}})");
  // Event names are checked: a space is refused, and the message lists the allowed characters.
  EXPECT_EQ(
      invoke("plugin:event|emit", R"({"event":"no spaces"})"),
      R"(error "invalid event name `no spaces`: use letters, digits, \"-\", \"/\", \":\" and \"_\"")");
}

TEST_F(DesktopE2e, NotifyReachesTheNotificationService) {
  ASSERT_TRUE(session_->load("korvo://app/index.html"));
  const std::size_t before = session_->notifications().received().size();
  EXPECT_EQ(invoke("korvo_notify", R"({"title":"Korvo","body":"Tệp đã được mã hoá"})"), "ok null");
  ASSERT_TRUE(session_->notifications().wait_for(before + 1, 5s));
  const ReceivedNotification got = session_->notifications().received().back();
  // The call gives only a title and a body; app_name is set by the program.
  EXPECT_EQ(got.app_name, "Korvo");
  EXPECT_EQ(got.summary, "Korvo");
  EXPECT_EQ(got.body, "Tệp đã được mã hoá");
}

TEST_F(DesktopE2e, HostileCallsGetErrorsOrNothingAndTheHostKeepsWorking) {
  ASSERT_TRUE(session_->load("korvo://app/index.html"));
  // Arguments that are not JSON never leave the page; a 10 MB name is refused unread.
  constexpr std::string_view kOdd = R"JS(
    const done = arguments[arguments.length - 1];
    const cyclic = {};
    cyclic.self = cyclic;
    const outcome = (promise) => promise.then((v) => 'ok ' + JSON.stringify(v),
                                              (e) => 'error ' + String(e));
    Promise.all([outcome(window.korvoHost.invoke('korvo_notify', cyclic)),
                 outcome(window.korvoHost.invoke('k'.repeat(10 << 20), {})),
                 outcome(window.korvoHost.invoke('korvo_notify', 'not an object'))])
        .then((answers) => done(JSON.stringify(answers)));
  )JS";
  auto odd = session_->driver().execute_async(kOdd);
  ASSERT_TRUE(odd && odd->is_string()) << (odd ? text_of(*odd) : odd.error());
  // Each call is rejected: the first by the page's own serialization, the second by the name
  // length limit, the third by the command's argument check.
  EXPECT_EQ(
      odd->as_string(),
      R"(["error invalid invoke arguments: TypeError: JSON.stringify cannot serialize cyclic structures.",)"
      R"("error invalid invoke call: a command name has 1 to 256 bytes",)"
      R"("error invalid args `title` for command `korvo_notify`: command korvo_notify missing required key )"
      R"(title"])");

  // Forged messages to the bridge go unanswered; thousands of calls at once are each answered.
  constexpr std::string_view kFlood = R"JS(
    const done = arguments[arguments.length - 1];
    for (const detail of ['', 'x', '\n', '1\n{', 'NaN\n{}', {id: 1}]) {
      document.dispatchEvent(new CustomEvent('korvo-host:call', {detail}));
    }
    const calls = [];
    for (let i = 0; i < 3000; ++i) calls.push(window.korvoHost.invoke('plugin:app|version'));
    Promise.allSettled(calls).then((all) =>
        done(all.filter((one) => one.status === 'fulfilled' && one.value === '0.1.2').length));
  )JS";
  auto flood = session_->driver().execute_async(kFlood);
  ASSERT_TRUE(flood) << flood.error();
  EXPECT_EQ(text_of(*flood), "3000");

  // Calls in flight while the page navigates away are dropped with it; the next page is served.
  ASSERT_TRUE(session_->driver().execute(R"JS(
    setTimeout(() => {
      for (let i = 0; i < 500; ++i) window.korvoHost.invoke('plugin:app|version');
      location.href = 'korvo://app/index.html?panel=after';
    }, 0);
    return 1;
  )JS"));
  // The query makes this address differ from the page already loaded, so the wait detects the new
  // page.
  ASSERT_TRUE(session_->wait_for_page("korvo://app/index.html?panel=after", 10s));
  EXPECT_EQ(invoke("plugin:app|version"), R"(ok "0.1.2")");
}

TEST_F(DesktopE2e, ThePagesOwnAlertDialogWorks) {
  ASSERT_TRUE(session_->load("korvo://app/index.html"));
  // setTimeout lets execute return before alert() blocks the page.
  ASSERT_TRUE(session_->driver().execute("setTimeout(() => alert('Đã lưu'), 0); return 1;"));
  std::string text;
  // Up to 100 tries 20 ms apart, about two seconds, for the alert to appear.
  for (int i = 0; i < 100 && text.empty(); ++i) {
    auto shown = session_->driver().alert_text();
    if (shown && shown->is_string())
      text = shown->as_string();
    else
      std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(text, "Đã lưu");
  // Accepting closes the alert, so the next test starts on a page that is not blocked.
  EXPECT_TRUE(session_->driver().accept_alert());
}

}  // namespace
}  // namespace korvo::e2e
