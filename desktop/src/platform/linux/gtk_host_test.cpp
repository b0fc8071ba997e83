// The GTK host in a child process of its own each (GTK is set up once per process): the order of
// start-up, the end of the loop, and the bridge's view of who called. Pages report back through the
// bridge, as the program's pages call their commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop_host.h"

namespace korvo::platform {
namespace {

HostSettings settings_with_page(std::string page_html) {
  HostSettings settings;
  settings.app_name = "korvo-host-test";
  settings.local_scheme = "korvo";
  settings.local_host = "app";
  char folder[] = "/tmp/korvo-host-test.XXXXXX";
  settings.web_data_dir = mkdtemp(folder);
  settings.windows = {WindowSpec{"main", "index.html", "Host test", 400, 300, 0, 0}};
  settings.assets =
      [page_html](std::string_view path) -> Result<std::optional<PageAsset>, std::string> {
    if (path == "/index.html") {
      return std::optional<PageAsset>(
          PageAsset{Bytes(page_html.begin(), page_html.end()), "text/html"});
    }
    if (path == "/broken.html")
      return make_unexpected(std::string("asset /broken.html is damaged"));
    return std::optional<PageAsset>();
  };
  return settings;
}

// Runs a host and ends the process with its outcome: the loop's code, or 3 with the error text
// on standard error. The web process shares that standard error and may add lines of its own, so
// tests look for their lines among them.
[[noreturn]] void run_and_exit(HostSettings settings, HostHooks hooks) {
  auto ended = run_desktop_host(std::move(settings), std::move(hooks));
  if (!ended) {
    std::fprintf(stderr, "%s\n", ended.error().c_str());
    std::_Exit(3);
  }
  std::_Exit(*ended);
}

[[noreturn]] void setup_fails_after_the_windows_exist() {
  HostHooks hooks;
  hooks.setup = [](HostApp& host) -> Result<void, std::string> {
    if (!host.find_window("main")) return {};
    return make_unexpected(std::string("no drive"));
  };
  run_and_exit(settings_with_page("<p>page</p>"), std::move(hooks));
}

[[noreturn]] void exit_from_another_thread() {
  HostHooks hooks;
  hooks.setup = [](HostApp& host) -> Result<void, std::string> {
    std::thread([&host] { host.exit(7); }).detach();
    return {};
  };
  run_and_exit(settings_with_page("<p>page</p>"), std::move(hooks));
}

[[noreturn]] void start_fails() {
  HostHooks hooks;
  hooks.start = [](HostApp&) -> Result<void, std::string> {
    return make_unexpected(std::string("no notifications"));
  };
  hooks.setup = [](HostApp&) -> Result<void, std::string> { std::_Exit(4); };
  run_and_exit(settings_with_page("<p>page</p>"), std::move(hooks));
}

// The page and a frame inside it each call the host; the bridge tells them apart by the address
// of the calling document and whether it is the window's top one. Answers reach the caller.
[[noreturn]] void page_and_frame_call_the_host() {
  constexpr char kPage[] = R"HTML(<!doctype html><meta charset="utf-8"><body><script>
    if (window === window.top) {
      const frame = document.createElement('iframe');
      frame.src = '/index.html?frame';
      document.body.append(frame);
    }
    window.korvoHost.invoke('report', {from: location.search})
        .then((answer) => window.korvoHost.invoke('answered', answer));
  </script>)HTML";
  HostHooks hooks;
  auto* seen = new std::vector<std::string>;
  hooks.page_call = [seen](HostApp& host, PageCall call, PageReply reply) {
    seen->push_back(call.window_label + " " + call.frame_url + " " +
                    (call.main_frame ? "main " : "frame ") + call.call_json);
    reply.send(true, R"({"echo":)" + call.call_json + "}");
    if (seen->size() < 4) return;
    std::sort(seen->begin(), seen->end());
    std::string lines;
    for (const std::string& line : *seen) lines += line + "\n";
    // One write, so that the web process's own messages on standard error cannot split it.
    (void)!write(STDERR_FILENO, lines.data(), lines.size());
    host.exit(0);
  };
  run_and_exit(settings_with_page(kPage), std::move(hooks));
}

// A run that waits for the page to do something ends after a minute all the same, with code 5,
// should the page never do it.
void give_up_after_a_minute() {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::minutes(1));
    std::fputs("gave up waiting for the page\n", stderr);
    std::_Exit(5);
  }).detach();
}

// Writes `lines`, sorted, in one write (so that the web process's own messages on standard error
// cannot split them), then ends the loop.
void report_and_exit(HostApp& host, std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  (void)!write(STDERR_FILENO, text.data(), text.size());
  host.exit(0);
}

// Bytes outside printable ASCII as \xNN.
std::string escaped(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out.push_back(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    }
  }
  return out;
}

// A page hands the bridge call texts that JSC's C string would cut short: a NUL, a lone surrogate,
// and, for comparison, a surrogate pair. Each reaches the host whole, with the calling document's
// name.
[[noreturn]] void call_texts_arrive_whole() {
  constexpr char kPage[] = R"HTML(<!doctype html><meta charset="utf-8"><script>
    const send = (id, text) => document.dispatchEvent(
        new CustomEvent('korvo-host:call', {detail: id + '\n' + text}));
    send(1, '{"name":"a"}\u0000tail');
    send(2, '{"name":"b\ud800"}');
    send(3, '{"name":"c"}\ud83d\ude00');
    send(4, '{"name":"d"}\udc00\u0000tail');
  </script>)HTML";
  give_up_after_a_minute();
  HostHooks hooks;
  auto* seen = new std::vector<std::string>;
  auto* pages = new std::set<std::string>;
  hooks.page_call = [seen, pages](HostApp& host, PageCall call, PageReply reply) {
    seen->push_back(escaped(call.call_json));
    pages->insert(call.page);
    reply.send(true, "null");
    if (seen->size() < 4) return;
    seen->push_back(std::to_string(pages->size()) + " page, named " +
                    std::to_string(pages->begin()->size()) + " characters");
    report_and_exit(host, *seen);
  };
  run_and_exit(settings_with_page(kPage), std::move(hooks));
}

// Whether a page hears an event is asked as each event is delivered, with the window and the
// address it shows: an event emitted while the rule allowed the page but delivered after it
// stopped doing so is not heard.
[[noreturn]] void events_reach_a_page_only_while_the_rule_allows_it() {
  constexpr char kPage[] = R"HTML(<!doctype html><script>
    for (const name of ['a', 'b', 'c']) {
      window.korvoHost.listen(name, (message) =>
          window.korvoHost.invoke('heard', {event: message.event}));
    }
    window.korvoHost.invoke('ready', {});
  </script>)HTML";
  static bool allow = false;
  auto* seen = new std::vector<std::string>;
  give_up_after_a_minute();
  HostHooks hooks;
  hooks.page_hears_events = [seen](std::string_view label, std::string_view url) {
    seen->push_back("asked " + std::string(label) + " " + std::string(url));
    return allow;
  };
  hooks.page_call = [seen](HostApp& host, PageCall call, PageReply reply) {
    reply.send(true, "null");
    if (call.call_json.find("ready") != std::string::npos) {
      allow = true;
      host.emit("a", "1");
      host.post_to_ui([] { allow = false; });
      host.emit("b", "2");
      host.post_to_ui([] { allow = true; });
      host.emit("c", "3");
      return;
    }
    seen->push_back(call.call_json);
    if (call.call_json.find(R"("c")") != std::string::npos) report_and_exit(host, *seen);
  };
  run_and_exit(settings_with_page(kPage), std::move(hooks));
}

// Each time the page has loaded, its web process is ended: the window loads its own page again,
// three times, and then leaves it ended. Every load is a document of its own name.
[[noreturn]] void an_ended_web_process_is_reloaded_a_few_times() {
  constexpr char kPage[] = "<!doctype html><script>window.korvoHost.invoke('loaded', {});</script>";
  HostSettings settings = settings_with_page(kPage);
  settings.test.signal_ends_web_process = true;
  static int loads = 0;
  auto* pages = new std::set<std::string>;
  give_up_after_a_minute();
  HostHooks hooks;
  hooks.page_call = [pages](HostApp&, PageCall call, PageReply reply) {
    reply.send(true, "null");
    ++loads;
    pages->insert(call.page);
    std::raise(SIGUSR1);
  };
  hooks.window_event = [pages](HostApp& host, WindowEvent& event) {
    // After the fourth load the page's end is the process's: no load follows it.
    if (event.kind != WindowEventKind::kPageEnded || loads < 4) return;
    report_and_exit(
        host, {std::to_string(loads) + " loads, " + std::to_string(pages->size()) + " pages"});
  };
  run_and_exit(std::move(settings), std::move(hooks));
}

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t found = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++found;
  }
  return found;
}

// Each host runs in a process started afresh ("threadsafe" death tests): a child that is only
// forked copies the locks that other threads of this process hold at that moment, and one held by
// the web engine's allocator once left a child waiting on it for ever.
TEST(GtkHostDeathTest, WindowsExistBeforeTheSetupStepWhoseErrorEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(setup_fails_after_the_windows_exist(), ::testing::ExitedWithCode(3),
              ::testing::HasSubstr("setup failed: no drive\n"));
}

TEST(GtkHostDeathTest, ExitFromAnyThreadEndsTheLoopWithItsCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_from_another_thread(), ::testing::ExitedWithCode(7), "");
}

TEST(GtkHostDeathTest, AFailedStartShowsNothingAndEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(start_fails(), ::testing::ExitedWithCode(3),
              ::testing::HasSubstr("no notifications\n"));
}

TEST(GtkHostDeathTest, TheBridgeKnowsTheCallingWindowAndFrame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(page_and_frame_call_the_host(), ::testing::ExitedWithCode(0),
              ::testing::HasSubstr(
                  R"(main korvo://app/index.html main {"name":"answered","args":{"echo":)"
                  R"({"name":"report","args":{"from":""}}}})"
                  "\n"
                  R"(main korvo://app/index.html main {"name":"report","args":{"from":""}})"
                  "\n"
                  R"(main korvo://app/index.html?frame frame {"name":"answered","args":{"echo":)"
                  R"({"name":"report","args":{"from":"?frame"}}}})"
                  "\n"
                  R"(main korvo://app/index.html?frame frame {"name":"report","args":)"
                  R"({"from":"?frame"}})"
                  "\n"));
}

TEST(GtkHostDeathTest, ACallTextArrivesWholeWithNulsAndLoneSurrogates) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(call_texts_arrive_whole(), ::testing::ExitedWithCode(0),
              ::testing::HasSubstr("1 page, named 32 characters\n"
                                   R"({"name":"a"}\x00tail)"
                                   "\n"
                                   R"({"name":"b\xed\xa0\x80"})"
                                   "\n"
                                   R"({"name":"c"}\xf0\x9f\x98\x80)"
                                   "\n"
                                   R"({"name":"d"}\xed\xb0\x80\x00tail)"
                                   "\n"));
}

TEST(GtkHostDeathTest, APageHearsAnEventOnlyWhenTheRuleAllowsItAsTheEventIsDelivered) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(events_reach_a_page_only_while_the_rule_allows_it(), ::testing::ExitedWithCode(0),
              ::testing::HasSubstr("asked main korvo://app/index.html\n"
                                   "asked main korvo://app/index.html\n"
                                   "asked main korvo://app/index.html\n"
                                   R"({"name":"heard","args":{"event":"a"}})"
                                   "\n"
                                   R"({"name":"heard","args":{"event":"c"}})"
                                   "\n"));
}

TEST(GtkHostDeathTest, AnEndedWebProcessReloadsTheWindowsPageOnlyAFewTimesAMinute) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr std::string_view kReloaded =
      "[korvo-host] the page of window `main` ended: its web process was ended by the program; "
      "loading korvo://app/index.html again\n";
  constexpr std::string_view kLetGo =
      "[korvo-host] the page of window `main` ended: its web process was ended by the program; "
      "not loaded again, as it was loaded again 3 times within 60 s\n";
  EXPECT_EXIT(an_ended_web_process_is_reloaded_a_few_times(), ::testing::ExitedWithCode(0),
              ::testing::AllOf(::testing::HasSubstr("4 loads, 4 pages\n"),
                               ::testing::ResultOf(
                                   [&](const std::string& text) {
                                     return std::make_pair(count(text, kReloaded),
                                                           count(text, kLetGo));
                                   },
                                   ::testing::Pair(3u, 1u))));
}

}  // namespace
}  // namespace korvo::platform
