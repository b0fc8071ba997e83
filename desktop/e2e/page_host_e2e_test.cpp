// The page interface of the real program, end to end, as pages of many origins meet it: which pages
// hear the host's events, a window whose web process ends, call texts that JSC's C strings would
// cut short, and the images a page makes.
//
// korvo-desktop runs under WebKitWebDriver with the tray's watcher on its bus, window `control`
// opened from the tray beside `main`. Loopback servers stand in for the chat origin, a foreign
// origin and the update endpoint (HTTPS, reached through a test proxy) and for the box API (plain
// HTTP). The program trusts the update server through the system's store, which a private mount
// namespace gives the test's CA for this program alone (e2e/trust_store_namespace.h).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bootstrap/service_identity.h"
#include "e2e/desktop_session.h"
#include "e2e/eventually.h"
#include "e2e/trust_store_namespace.h"
#include "json/json_writer.h"
#include "testing/box_server.h"
#include "testing/loopback_server.h"
#include "testing/system_store.h"
#include "testing/test_ca.h"
#include "testing/test_proxy.h"

namespace korvo::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kForeignHost[] = "elsewhere.other.test";
constexpr char kStartPage[] = "korvo://app/index.html";
constexpr char kControlCenter[] = "korvo://app/control-center.html";
constexpr char kControlMenuItem[] = "Korvo Control Center (API v1 & S:)";

const std::string kChatPage = std::string(kChatOrigin) + "/chat.html";
const std::string kForeignPage = std::string("https://") + kForeignHost + "/foreign.html";

// The events a round sends, every kind the host has: emitted to every window and to one, the
// progress of an upload, a download and an update, and the round's last.
const std::vector<std::string> kEveryEvent = {"e2e-emitted",
                                              "e2e-emitted-to",
                                              "e2e-last",
                                              "korvo-download-progress",
                                              "korvo-updater-progress",
                                              "korvo-upload-progress"};
// What window `control` hears of them: not what went to `main` alone.
const std::vector<std::string> kControlsEvents = {
    "e2e-emitted", "e2e-last", "korvo-download-progress", "korvo-updater-progress",
    "korvo-upload-progress"};

std::string text_of(const json::JsonValue& value) { return json::JsonWriter().value(value).take(); }

std::string names_json(const std::vector<std::string>& names) {
  json::JsonWriter w;
  w.begin_array();
  for (const std::string& name : names) w.string(name);
  return w.end_array().take();
}

std::string html(std::string_view title) {
  return fmt::format("<!doctype html><meta charset=\"utf-8\"><title>{0}</title>{0}", title);
}

class PageHostE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!can_make_private_mount_namespace()) {
      start_error_ = "no private mount namespace here";
      return;
    }
    ca_ = new testing::TestCa(testing::TestCa::create("Korvo Page Host E2E Root"));
    server_ = new testing::LoopbackServer(testing::LoopbackServer::Options{
        ca_, {std::string(kChatHost), kForeignHost, std::string(kBaseDomain)}, false});
    const auto page = [](std::string body) {
      return [body](const testing::ServerRequest&) {
        auto reply = testing::ServerReply::text(200, body);
        reply.headers.push_back({"Content-Type", "text/html"});
        return reply;
      };
    };
    server_->on("/chat.html", page(html("chat")));
    server_->on("/foreign.html", page(html("foreign")));
    // An update whose package is fetched, with its progress, and then refused: its signature is
    // none, so the installer never runs and the program lives on.
    const std::string package_url = fmt::format("https://{}/dl/korvo-0.2.0.zip", kBaseDomain);
    server_->on("/dl/latest.json", [package_url](const testing::ServerRequest&) {
      json::JsonWriter w;
      w.begin_object();
      w.key("version").string("0.2.0");
      w.key("pub_date").string("2026-01-15T08:00:00Z");
      w.key("platforms").begin_object().key("linux-x86_64").begin_object();
      w.key("url").string(package_url);
      w.key("signature").string("not a signature");
      w.end_object().end_object().end_object();
      return testing::ServerReply::text(200, w.take());
    });
    server_->on("/dl/korvo-0.2.0.zip", [](const testing::ServerRequest&) {
      return testing::ServerReply::text(200, std::string(200000, 'z'));
    });
    boxes_ = new testing::BoxServer();
    proxy_ = new testing::TestProxy(testing::TestProxy::Options{});
    for (const std::string& host :
         {std::string(kChatHost), std::string(kForeignHost), std::string(kBaseDomain)}) {
      proxy_->route(host + ":443", server_->port());
    }

    store_ = testing::make_store_folder(*ca_, "page-host-e2e");
    const fs::path wrapper = store_.parent_path() / (store_.filename().string() + "-program");
    if (auto written = write_namespace_wrapper(wrapper, store_, KORVO_DESKTOP_PROGRAM); !written) {
      start_error_ = written.error();
      return;
    }

    DesktopSession::Options options;
    options.program = wrapper.string();
    options.web_proxy_url = proxy_->url();
    options.trusted_cert_pem = server_->cert_pem();
    options.trusted_hosts = {std::string(kChatHost), kForeignHost};
    options.status_notifier_watcher = true;
    options.env = {"https_proxy=" + proxy_->url(), "KORVO_TEST_WEB_PROCESS_SIGNAL=1"};
    auto started = DesktopSession::start(std::move(options));
    if (!started) {
      start_error_ = started.error();
      return;
    }
    session_ = started->release();
    if (auto open = open_control(); !open) start_error_ = open.error();
  }

  static void TearDownTestSuite() {
    delete session_;
    delete proxy_;
    delete boxes_;
    delete server_;
    delete ca_;
    std::error_code ignored;
    if (!store_.empty()) {
      fs::remove(store_.parent_path() / (store_.filename().string() + "-program"), ignored);
      fs::remove_all(store_, ignored);
    }
  }

  void SetUp() override {
    if (start_error_ == "no private mount namespace here") GTEST_SKIP() << start_error_;
    ASSERT_TRUE(start_error_.empty()) << start_error_;
    ASSERT_TRUE(session_->driver().switch_to_window(main_));
  }

  // Window `control` from the tray, as a user opens it, and the driver's handles of both windows.
  static Result<void, std::string> open_control() {
    KORVO_RETURN_IF_ERROR(session_->wait_for_page(kStartPage, 20s));
    if (!session_->tray().wait_for_items(1, 20s)) {
      return make_unexpected(std::string("the tray never registered"));
    }
    KORVO_RETURN_IF_ERROR(session_->tray().click(kControlMenuItem));
    KORVO_RETURN_IF_ERROR(find_windows());
    KORVO_RETURN_IF_ERROR(session_->driver().switch_to_window(control_));
    return session_->wait_for_page(kControlCenter, 20s);
  }

  // The driver's handles of `main`, its current window as its session starts, and of `control`,
  // once that window is there.
  static Result<void, std::string> find_windows() {
    KORVO_ASSIGN_OR_RETURN(const json::JsonValue current, session_->driver().window_handle());
    main_ = current.as_string();
    control_.clear();
    eventually(
        [] {
          auto handles = session_->driver().window_handles();
          if (!handles || !handles->is_array()) return false;
          for (const json::JsonValue& one : handles->as_array()) {
            if (one.is_string() && one.as_string() != main_) control_ = one.as_string();
          }
          return !control_.empty();
        },
        20s);
    if (control_.empty()) return make_unexpected(std::string("window control is not there"));
    return {};
  }

  static std::string script(std::string_view text, std::string_view args_json = "[]") {
    auto value = session_->driver().execute(text, args_json);
    if (!value) return "driver: " + value.error();
    return text_of(*value);
  }

  static std::string invoke(std::string_view name, std::string_view args_json = "{}") {
    auto outcome = session_->invoke(name, args_json);
    if (!outcome) return "driver: " + outcome.error();
    return (outcome->ok ? "ok " : "error ") + outcome->json;
  }

  // The current page notes the name of every event of the round that it hears, from now on.
  static void listen_here() {
    ASSERT_EQ(script(R"JS(
      if (!window.e2eHeard) {
        window.e2eHeard = [];
        for (const name of arguments[0]) {
          window.korvoHost.listen(name, (message) => window.e2eHeard.push(message.event));
        }
      }
      window.e2eHeard.length = 0;
      return true;)JS",
                     "[" + names_json(kEveryEvent) + "]"),
              "true");
  }

  // The names the current page has heard, each once, in order.
  static std::string heard_here() {
    return script(
        "return window.e2eHeard ? JSON.stringify([...new Set(window.e2eHeard)].sort()) : null;");
  }

  // The Control Center sends every kind of event, through the commands that send them, and waits
  // until it has heard its own last one. The host delivers each event to the windows in one pass,
  // so by then every event of the round has gone to `main` too, ahead of the driver's next script
  // there. Ends back in `main`.
  static void send_every_kind_of_event() {
    ASSERT_TRUE(session_->driver().switch_to_window(control_));
    ASSERT_TRUE(session_->wait_for_page(kControlCenter, 10s));
    listen_here();
    ++round_;
    const fs::path source = session_->local_app_data() / fmt::format("upload-{}.bin", round_);
    const fs::path downloads = session_->local_app_data() / fmt::format("downloads-{}", round_);
    std::ofstream(source, std::ios::binary) << std::string(300000, 'k');
    fs::create_directories(downloads);
    auto sent = session_->driver().execute_async(
        R"JS(
      const [path, baseUrl, destDir] = arguments;
      const done = arguments[arguments.length - 1];
      const invoke = (name, args) => window.korvoHost.invoke(name, args)
          .then((value) => ({ok: value}), (error) => ({error: String(error)}));
      (async () => {
        const answers = [];
        answers.push(await invoke('plugin:event|emit', {event: 'e2e-emitted', payload: {n: 1}}));
        answers.push(await invoke('plugin:event|emit_to',
                                  {target: 'main', event: 'e2e-emitted-to', payload: {n: 2}}));
        const up = await invoke('korvo_upload_file', {path, baseUrl});
        answers.push(up.ok ? 'uploaded' : up);
        const down = await invoke('korvo_download_file', {
            boxId: up.ok && up.ok.boxId, fileKeyB64url: up.ok && up.ok.fileKeyB64url, destDir,
            baseUrl});
        answers.push(down.ok ? 'downloaded' : down);
        const update = await invoke('korvo_install_update', {});
        answers.push(update.error && update.error.startsWith('update install failed: ')
                         ? 'update refused' : update);
        answers.push(await invoke('plugin:event|emit', {event: 'e2e-last', payload: null}));
        done(JSON.stringify(answers));
      })();)JS",
        fmt::format("[{},{},{}]", json::json_string(source.string()),
                    json::json_string(boxes_->base_url()), json::json_string(downloads.string())));
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(
        text_of(*sent),
        json::json_string(
            R"([{"ok":null},{"ok":null},"uploaded","downloaded","update refused",{"ok":null}])"));
    EXPECT_TRUE(eventually(
        [] { return script("return window.e2eHeard.includes('e2e-last');") == "true"; }, 20s))
        << "the Control Center never heard its own last event";
    EXPECT_EQ(heard_here(), json::json_string(names_json(kControlsEvents)));
    ASSERT_TRUE(session_->driver().switch_to_window(main_));
  }

  // The page in `main` hears the whole round (its deliveries may still be on their way).
  static void expect_main_hears_everything(std::string_view page) {
    const std::string every = json::json_string(names_json(kEveryEvent));
    std::string heard;
    eventually(
        [&] {
          heard = heard_here();
          return heard == every;
        },
        20s);
    EXPECT_EQ(heard, every) << page;
  }

  static inline testing::TestCa* ca_ = nullptr;
  static inline testing::LoopbackServer* server_ = nullptr;
  static inline testing::BoxServer* boxes_ = nullptr;
  static inline testing::TestProxy* proxy_ = nullptr;
  static inline DesktopSession* session_ = nullptr;
  static inline fs::path store_;
  static inline std::string start_error_;
  static inline std::string main_;
  static inline std::string control_;
  static inline int round_ = 0;
};

TEST_F(PageHostE2e, TheStartPageTheControlCenterAndAChatPageHearEveryKindOfEvent) {
  for (const std::string& page : {std::string(kStartPage), kChatPage}) {
    ASSERT_TRUE(session_->load(page));
    listen_here();
    send_every_kind_of_event();  // the Control Center hears its own there
    expect_main_hears_everything(page);
  }
}

TEST_F(PageHostE2e, AForeignPageInMainHearsNoEventOfAnyKind) {
  ASSERT_TRUE(session_->load(kForeignPage));
  EXPECT_EQ(invoke("plugin:event|listen", R"({"event":"e2e-emitted","handler":1})"),
            R"(error "Command plugin:event|listen not allowed by ACL")");
  listen_here();
  send_every_kind_of_event();
  EXPECT_EQ(heard_here(), R"("[]")");
}

TEST_F(PageHostE2e, APageThatLeavesTheChatForAForeignAddressHearsNothingFromThen) {
  ASSERT_TRUE(session_->load(kChatPage));
  listen_here();
  send_every_kind_of_event();
  expect_main_hears_everything(kChatPage);

  // The chat page itself goes to the foreign address, as a link or a redirect takes it there.
  const std::string left = kForeignPage + "?left";
  ASSERT_EQ(
      script("location.href = arguments[0]; return true;", "[" + json::json_string(left) + "]"),
      "true");
  ASSERT_TRUE(session_->wait_for_page(left, 20s));
  listen_here();
  send_every_kind_of_event();
  EXPECT_EQ(heard_here(), R"("[]")");
}

TEST_F(PageHostE2e, ACallTextIsReadWholeAndWhatIsNotOneCallIsRefused) {
  ASSERT_TRUE(session_->load(kStartPage));
  // Call texts as the bridge takes them from the page, forged so that nothing escapes them: a NUL
  // or a lone surrogate after a call or inside it, and a surrogate pair for comparison. Each is
  // answered by its id.
  auto answers = session_->driver().execute_async(R"JS(
    const call = '{"name":"plugin:app|name","args":{}}';
    const texts = [call + '\u0000{"name":"korvo_drive_unmount"}', call + '\ud800 and more',
                   '{"name":"plugin:app|name\ud800","args":{}}', call + '\udc00',
                   '{"name":"plugin:app|name","args":{"s":"\ud83d\ude00"}}'];
    const done = arguments[arguments.length - 1];
    const answers = {};
    document.addEventListener('korvo-host:answer', (event) => {
      const answer = JSON.parse(event.detail);
      if (answer.id < 900000) return;
      answers[answer.id] = (answer.ok ? 'ok ' : 'error ') + answer.json;
      if (Object.keys(answers).length < texts.length) return;
      done(texts.map((text, i) => answers[900000 + i]));
    });
    texts.forEach((text, i) => document.dispatchEvent(
        new CustomEvent('korvo-host:call', {detail: (900000 + i) + '\n' + text})));)JS");
  ASSERT_TRUE(answers) << answers.error();
  const std::string trailing =
      R"(error "invalid invoke call: trailing characters at line 1 column 37")";
  json::JsonWriter expected;
  expected.begin_array();
  for (const std::string& answer :
       {trailing, trailing,
        std::string(
            R"(error "invalid invoke call: invalid unicode code point at line 1 column 28")"),
        trailing, std::string(R"(ok "Korvo")")}) {
    expected.string(answer);
  }
  EXPECT_EQ(text_of(*answers), expected.end_array().take());
}

TEST_F(PageHostE2e, AnImageBelongsToThePageThatMadeItAndNoLaterPageOfTheWindow) {
  for (const std::string& page : {std::string(kStartPage), kChatPage}) {
    ASSERT_TRUE(session_->load(page));
    const std::string made =
        invoke("plugin:image|new", R"({"rgba":[1,2,3,4],"width":1,"height":1})");
    ASSERT_TRUE(made.starts_with("ok ")) << made;
    const std::string rid = R"({"rid":)" + made.substr(3) + "}";
    EXPECT_EQ(invoke("plugin:image|rgba", rid), "ok [1,2,3,4]") << page;

    // The same address again is another page: it neither reads nor closes the image.
    ASSERT_TRUE(session_->load(page + "?again"));
    const std::string invalid = R"(error "resource id )" + made.substr(3) + R"( is invalid")";
    EXPECT_EQ(invoke("plugin:image|rgba", rid), invalid) << page;
    EXPECT_EQ(invoke("plugin:resources|close", rid), invalid) << page;
  }
}

TEST_F(PageHostE2e, WhenMainsWebProcessEndsMainShowsItsStartPageAgainAndControlIsUntouched) {
  ASSERT_TRUE(session_->driver().switch_to_window(control_));
  ASSERT_EQ(script("window.e2eKept = 7; return location.href;"), json::json_string(kControlCenter));
  ASSERT_TRUE(session_->driver().switch_to_window(main_));
  ASSERT_TRUE(session_->load(kChatPage));
  const std::string made = invoke("plugin:image|new", R"({"rgba":[1,2,3,4],"width":1,"height":1})");
  ASSERT_TRUE(made.starts_with("ok ")) << made;

  auto program = session_->program_pid();
  ASSERT_TRUE(program) << program.error();
  ASSERT_EQ(::kill(*program, SIGUSR1), 0);
  // The driver lets its session go with the page's process; a new one attaches to the program.
  ASSERT_TRUE(eventually([] { return !session_->driver().window_handles(); }, 20s))
      << "the driver kept its session";
  auto attached = session_->reattach_driver();
  ASSERT_TRUE(attached) << attached.error();
  auto found = find_windows();
  ASSERT_TRUE(found) << found.error();

  // Main starts afresh with its start page, which answers its commands.
  ASSERT_TRUE(session_->driver().switch_to_window(main_));
  auto back = session_->wait_for_page(kStartPage, 20s);
  ASSERT_TRUE(back) << back.error();
  const std::string info = invoke("korvo_desktop_info");
  EXPECT_TRUE(info.starts_with(R"(ok {"os":"linux",)")) << info;
  EXPECT_EQ(invoke("plugin:image|rgba", R"({"rid":)" + made.substr(3) + "}"),
            R"(error "resource id )" + made.substr(3) + R"( is invalid")");
  // What a person sees once main is back, kept with the build.
  const auto shot =
      std::filesystem::path(KORVO_ARTIFACT_DIR) / "e2e" / "main-after-web-process-ended.png";
  auto saved = session_->save_screenshot(shot);
  ASSERT_TRUE(saved) << saved.error();

  // Control kept its page as it was.
  ASSERT_TRUE(session_->driver().switch_to_window(control_));
  EXPECT_EQ(script("return [location.href, window.e2eKept];"),
            "[" + json::json_string(kControlCenter) + ",7]");
  EXPECT_EQ(invoke("plugin:app|version"), R"(ok "0.1.2")");
}

}  // namespace
}  // namespace korvo::e2e
