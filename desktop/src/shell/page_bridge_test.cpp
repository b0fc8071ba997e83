/*
 * Tests handle_page_call and page_hears_events end to end, using FakeHost and a real TaskRuntime.
 * The fixture builds a bridge whose grant rule records every question it is asked, sends plugin:
 * names to the built-in table and refuses other names from non-local frames. Each reply is stored
 * as an "ok " or "error " line followed by its JSON. call() submits one call from window main,
 * drains the runtime so every started task finishes, then takes the answers, so a test can check
 * exactly which answers arrived and whether any command body ran.
 */
#include "shell/page_bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/command_call.h"
#include "base/task_runtime.h"
#include "bootstrap/service_identity.h"
#include "config/embedded_files.h"
#include "config/local_origin.h"
#include "json/json_writer.h"
#include "platform/fake/fake_host.h"
#include "shell/host_settings.h"

namespace korvo::shell {
namespace {

// Atomic because async bodies run on runtime tasks; tests read it to prove that a refused call
// never reached a body.
std::atomic<int> body_runs{0};

// Answers "window url text" so a test can see which page the bridge handed on, and fails with the
// argument error when text is absent.
app::CommandResult echo_body(app::CommandCall& call) {
  ++body_runs;
  KORVO_ASSIGN_OR_RETURN(std::string text, call.args().required_text("text"));
  return app::string_json(call.page().window_label + " " + call.page().url + " " + text);
}

app::CommandResult builtin_body(app::CommandCall&) {
  ++body_runs;
  return app::string_json("built-in");
}

// A sync and an async entry share one body, so both dispatch modes are exercised with identical
// output.
const app::CommandSpec kOwn[] = {
    {"korvo_echo_sync", app::CommandMode::kSync, &echo_body},
    {"korvo_echo_async", app::CommandMode::kAsync, &echo_body},
};
// Only this one built-in exists, so any other plugin: name is granted but then not found.
const app::CommandSpec kBuiltIns[] = {
    {"plugin:app|version", app::CommandMode::kSync, &builtin_body},
};

// Answers as the page would see them, from whichever thread they come.
class Answers {
 public:
  // Appends under the mutex because async commands answer from runtime tasks, not from the calling
  // thread.
  platform::PageReply reply() {
    return platform::PageReply([this](bool ok, std::string json) {
      std::lock_guard lock(mutex_);
      answers_.push_back((ok ? "ok " : "error ") + json);
    });
  }
  // Hands back the answers gathered so far, taken under the same lock the writers use.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::move(answers_);
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> answers_;
};

// One question put to the grant rule, copied out of the string views so it outlives the call that
// asked it.
struct AskedRule {
  std::string command;
  std::string window_label;
  std::string frame_url;
  bool local_page = false;
};

class PageBridgeTest : public ::testing::Test {
 protected:
  // body_runs is a global that persists from one test to the next, so each fixture resets it.
  PageBridgeTest() {
    body_runs = 0;
    context_.host = &host_;
    context_.runtime = runtime_.get();
    // plugin: names route to the built-ins whatever the frame; other names are refused unless the
    // frame is local, with the refusal text the bridge's header documents.
    bridge_.grants = [this](std::string_view command,
                            const CallOrigin& origin) -> Result<CallRoute, std::string> {
      asked_.push_back({std::string(command), std::string(origin.window_label),
                        std::string(origin.frame_url), origin.local_page});
      if (command.starts_with("plugin:")) return CallRoute::kBuiltIn;
      if (!origin.local_page) {
        return make_unexpected("Command " + std::string(command) + " not allowed by ACL");
      }
      return CallRoute::kOwnCommand;
    };
    bridge_.is_local_page = [](std::string_view url) { return url.starts_with("korvo://app/"); };
    bridge_.own_commands = kOwn;
    bridge_.builtin_commands = kBuiltIns;
    bridge_.context = &context_;
  }

  // One call from window `main`; waits for the tasks it started.
  std::vector<std::string> call(std::string call_json, std::string url = "korvo://app/index.html",
                                bool main_frame = true) {
    handle_page_call(bridge_,
                     platform::PageCall{"main", std::move(url), main_frame, std::move(call_json)},
                     answers_.reply());
    drain();
    return answers_.take();
  }

  // Waits for every task started so far.
  void drain() {
    // Destroying the old runtime is what waits for its tasks; a fresh runtime is installed so
    // later calls still have one to run on.
    runtime_ = std::make_unique<TaskRuntime>();
    context_.runtime = runtime_.get();
  }

  platform::FakeHost host_;
  std::unique_ptr<TaskRuntime> runtime_ = std::make_unique<TaskRuntime>();
  app::CommandContext context_;
  PageBridge bridge_;
  Answers answers_;
  std::vector<AskedRule> asked_;
};

TEST_F(PageBridgeTest, MalformedCallsAreAnsweredAndNothingElseHappens) {
  // A 10 MiB name keeps the text under the 16 MiB call limit, so it reaches and fails the
  // name-length check rather than the size check.
  const std::string huge_name(10 << 20, 'k');
  // The whitespace case is 33 bytes of prefix, 16777216 spaces and 3 closing bytes, 16777252 in
  // all, so it is refused on size before parsing even though it is valid JSON.
  const struct {
    std::string call;
    std::string answer;
  } kCases[] = {
      {"", "error \"invalid invoke call: EOF while parsing a value at line 1 column 0\""},
      {"{\"name\":", "error \"invalid invoke call: EOF while parsing a value at line 1 column 8\""},
      {"[\"korvo_echo_sync\"]", "error \"invalid invoke call: the command name is missing\""},
      {"{\"args\":{}}", "error \"invalid invoke call: the command name is missing\""},
      {"{\"name\":5}", "error \"invalid invoke call: the command name is missing\""},
      {"{\"name\":\"\"}", "error \"invalid invoke call: a command name has 1 to 256 bytes\""},
      {"{\"name\":\"" + std::string(257, 'k') + "\"}",
       "error \"invalid invoke call: a command name has 1 to 256 bytes\""},
      {"{\"name\":\"" + huge_name + "\"}",
       "error \"invalid invoke call: a command name has 1 to 256 bytes\""},
      {"{\"name\":\"korvo_echo_sync\",\"args\":" + std::string(16 << 20, ' ') + "{}}",
       "error \"invalid invoke call: 16777252 bytes is over the limit of 16777216\""},
      // The host hands on the text whole: a NUL after the call, or a lone surrogate (in its
      // three-byte form) after it or in it, is not a call.
      {"{\"name\":\"korvo_echo_sync\"}" + std::string(1, '\0') + "tail",
       "error \"invalid invoke call: trailing characters at line 1 column 27\""},
      {"{\"name\":\"korvo_echo_sync\"}\xED\xA0\x80",
       "error \"invalid invoke call: trailing characters at line 1 column 27\""},
      {"{\"name\":\"korvo_echo_sync\xED\xA0\x80\"}",
       "error \"invalid invoke call: invalid unicode code point at line 1 column 28\""},
  };
  // Each case must yield exactly one answer; substr keeps the failure message short for the huge
  // inputs.
  for (const auto& c : kCases) {
    EXPECT_EQ(call(c.call), std::vector<std::string>{c.answer}) << c.call.substr(0, 40);
  }
  // Malformed calls are refused before the grant rule is asked, so no question is recorded and no
  // body runs.
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(body_runs, 0);
}

TEST_F(PageBridgeTest, TheGrantRuleDecidesOnTheCallingFrameBeforeAnythingRuns) {
  // An own command from a non-local main frame is refused by the rule, and its body never runs.
  EXPECT_EQ(
      call(R"({"name":"korvo_echo_sync","args":{"text":"x"}})", "https://chat.korvo.test/", true),
      std::vector<std::string>{"error \"Command korvo_echo_sync not allowed by ACL\""});
  EXPECT_EQ(body_runs, 0);
  // A frame inside a local page is judged by its own address.
  EXPECT_EQ(
      call(R"({"name":"korvo_echo_async","args":{"text":"x"}})", "https://evil.test/f.html", false),
      std::vector<std::string>{"error \"Command korvo_echo_async not allowed by ACL\""});
  EXPECT_EQ(body_runs, 0);
  // One question per call; the second shows that the rule saw the sub-frame's own address and a
  // false local flag.
  ASSERT_EQ(asked_.size(), 2u);
  EXPECT_EQ(asked_[1].command, "korvo_echo_async");
  EXPECT_EQ(asked_[1].window_label, "main");
  EXPECT_EQ(asked_[1].frame_url, "https://evil.test/f.html");
  EXPECT_FALSE(asked_[1].local_page);
}

TEST_F(PageBridgeTest, AllowedCallsReachTheirTableWithTheCallingPage) {
  // The answers carry the window label and page address that the bridge moved into the invocation.
  EXPECT_EQ(call(R"({"name":"korvo_echo_sync","args":{"text":"a"}})"),
            std::vector<std::string>{"ok \"main korvo://app/index.html a\""});
  EXPECT_EQ(call(R"({"name":"korvo_echo_async","args":{"text":"b"}})"),
            std::vector<std::string>{"ok \"main korvo://app/index.html b\""});
  // A plugin: name is granted even from a foreign page and is routed to the built-in table.
  EXPECT_EQ(call(R"({"name":"plugin:app|version"})", "https://chat.korvo.test/"),
            std::vector<std::string>{"ok \"built-in\""});
  EXPECT_TRUE(asked_.back().frame_url == "https://chat.korvo.test/" && !asked_.back().local_page);
  // Three granted calls mean three body runs, one each.
  EXPECT_EQ(body_runs, 3);
}

// Refusals from dispatch or from a body still produce exactly one error answer: unknown names,
// including one that differs only in letter case, and missing or non-object args, which reach the
// body and fail there.
TEST_F(PageBridgeTest, EveryOtherOutcomeIsStillExactlyOneAnswer) {
  const struct {
    std::string call;
    std::string answer;
  } kCases[] = {
      // Names that no table has, also a built-in name that is granted but not built.
      {R"({"name":"korvo_nothing"})", "error \"command korvo_nothing not found\""},
      {R"({"name":"Korvo_echo_sync","args":{"text":"a"}})",
       "error \"command Korvo_echo_sync not found\""},
      {R"({"name":"plugin:app|name"})", "error \"command plugin:app|name not found\""},
      // Arguments missing, null or not an object: the body's own argument error.
      {R"({"name":"korvo_echo_sync"})",
       "error \"invalid args `text` for command `korvo_echo_sync`: command korvo_echo_sync "
       "missing required key text\""},
      {R"({"name":"korvo_echo_async","args":[1,2]})",
       "error \"invalid args `text` for command `korvo_echo_async`: command korvo_echo_async "
       "missing required key text\""},
  };
  // Each call is drained before the next, so every answer list holds only that call's answer.
  for (const auto& c : kCases) {
    EXPECT_EQ(call(c.call), std::vector<std::string>{c.answer}) << c.call;
  }
}

TEST_F(PageBridgeTest, ThousandsOfCallsAtOnceAreEachAnsweredOnce) {
  // Alternates sync and async names and submits every call before a single drain, so answers from
  // many tasks land in the same Answers.
  constexpr int kCalls = 3000;
  for (int i = 0; i < kCalls; ++i) {
    const char* name = i % 2 == 0 ? "korvo_echo_sync" : "korvo_echo_async";
    handle_page_call(bridge_,
                     platform::PageCall{"main", "korvo://app/index.html", true,
                                        json::JsonWriter()
                                            .begin_object()
                                            .key("name")
                                            .string(name)
                                            .key("args")
                                            .begin_object()
                                            .key("text")
                                            .string(std::to_string(i))
                                            .end_object()
                                            .end_object()
                                            .take()},
                     answers_.reply());
  }
  // One drain waits for all 3000 calls; the count proves none was answered twice or dropped, and
  // the prefix check proves all succeeded.
  drain();
  const std::vector<std::string> answers = answers_.take();
  EXPECT_EQ(answers.size(), static_cast<std::size_t>(kCalls));
  for (const std::string& answer : answers) EXPECT_TRUE(answer.starts_with("ok ")) << answer;
}

// Hearing events is granted as listening is: to the local pages and to the service's origins, in
// windows `main` and `control`, and to no other page.
TEST(PageBridgeEvents, APageHearsEventsWhereTheListenGrantCoversItsAddressAndWindow) {
  // Uses the program's real grant rule built from the embedded pages; the tables and context stay
  // empty because page_hears_events only consults the rule and is_local_page.
  config::NoIconSource icons;
  const config::AppContext context = config::build_app_context(config::embedded_pages(), icons);
  const PageBridge bridge{context_grant_rule(context), &config::is_local_page_url, {}, {}, nullptr};
  const std::string chat(kChatOrigin);
  const std::string base(kBaseDomain);
  const struct {
    std::string window;
    std::string url;
    bool hears;
  } kCases[] = {
      {"main", "korvo://app/index.html", true},
      {"control", "korvo://app/control-center.html", true},
      {"main", chat + "/", true},
      {"main", chat + "/room/7?q=1#end", true},
      {"control", "https://files." + base + "/x", true},
      {"main", "https://a.b." + base + "/", true},
      {"main", "https://elsewhere.test/", false},
      {"main", "http://chat." + base + "/", false},
      {"main", "https://" + base + "/", false},
      {"main", "https://chat." + base + ".elsewhere.test/", false},
      {"main", "korvo://apple/index.html", false},
      {"main", "about:blank", false},
      {"main", "", false},
      {"tray", "korvo://app/index.html", false},
      {"Main", chat + "/", false},
  };
  // Each case gets its own check, with the window and address printed on failure.
  for (const auto& c : kCases) {
    EXPECT_EQ(page_hears_events(bridge, c.window, c.url), c.hears) << c.window << " " << c.url;
  }
}

}  // namespace
}  // namespace korvo::shell
