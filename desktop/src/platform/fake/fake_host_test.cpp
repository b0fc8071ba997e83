/*
 * Checks the fake host from outside: the order and text of the log, window flags after operations,
 * scripted and closed-window failures, label uniqueness in create_window, both posting modes, and
 * emits from many threads at once.
 */
#include "platform/fake/fake_host.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace korvo::platform {
namespace {

TEST(FakeHost, RecordsWindowOperationsInOrder) {
  FakeHost host;
  // Neither add_window nor set_minimized is logged, so the log below starts with hide.
  auto main = host.add_window("main");
  main->set_minimized(true);
  auto found = host.find_window("main");
  ASSERT_NE(found, nullptr);
  // Labels match case-sensitively.
  EXPECT_EQ(host.find_window("Main"), nullptr);
  EXPECT_TRUE(found->hide());
  EXPECT_TRUE(found->navigate("https://chat.example/"));
  EXPECT_TRUE(found->show());
  EXPECT_TRUE(found->unminimize());
  EXPECT_TRUE(found->set_focus());
  EXPECT_EQ(host.log(),
            (std::vector<std::string>{"hide main", "navigate main https://chat.example/",
                                      "show main", "unminimize main", "focus main"}));
  EXPECT_EQ(main->url(), "https://chat.example/");
  // hide cleared visible and the later show set it again.
  EXPECT_TRUE(main->visible());
  EXPECT_FALSE(main->minimized());
  EXPECT_TRUE(main->focused());
}

TEST(FakeHost, InjectedFailuresAndClosedWindows) {
  FakeHost host;
  auto main = host.add_window("main");
  main->set_failure(FakeWindow::Op::kNavigate, "navigation refused");
  auto result = main->navigate("https://x.example/");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "navigation refused");
  // The refused navigate left url_ unchanged, and it is empty because add_window sets no page.
  EXPECT_EQ(main->url(), "");
  main->set_failure(FakeWindow::Op::kNavigate, std::nullopt);
  EXPECT_TRUE(main->navigate("https://x.example/"));

  host.close_window("main");
  EXPECT_EQ(host.find_window("main"), nullptr);
  EXPECT_TRUE(main->closed());
  // Fails with "window not found" even though the test still holds the handle.
  EXPECT_FALSE(main->show());
}

TEST(FakeHost, CreatesWindowsOnceByLabel) {
  FakeHost host;
  WindowSpec spec{"control", "control-center.html", "Control", 760, 640, 480, 460};
  auto made = host.create_window(spec);
  ASSERT_TRUE(made);
  EXPECT_EQ((*made)->label(), "control");
  // A second build with the same label is refused.
  EXPECT_FALSE(host.create_window(spec));
  host.close_window("control");
  // Closing freed the label, so only the scripted failure makes this build fail.
  host.set_create_failure("no display");
  auto failed = host.create_window(spec);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no display");
  // The log begins with the first create line, and the failed attempts after it are logged too.
  EXPECT_EQ(host.log().front(),
            "create control control-center.html \"Control\" 760x640 min 480x460");
}

TEST(FakeHost, QueuedWorkRunsOnTheThreadThatRunsIt) {
  FakeHost host(FakeHost::Posting::kQueued);
  const auto ui_thread = std::this_thread::get_id();
  std::vector<std::thread::id> ran_on;
  std::thread worker([&] {
    host.post_to_ui([&] { ran_on.push_back(std::this_thread::get_id()); });
    host.emit("korvo-upload-progress", R"({"done":1,"total":2})");
  });
  std::size_t ran = 0;
  while (ran == 0) ran = host.wait_and_run_posted(std::chrono::seconds(10));
  worker.join();
  // The work ran on this test thread, not on the worker that posted it.
  EXPECT_EQ(ran_on, std::vector<std::thread::id>{ui_thread});
  const std::vector<EmittedEvent> expected{{"korvo-upload-progress", R"({"done":1,"total":2})"}};
  EXPECT_EQ(host.events(), expected);
  // The queue was drained by the wait, so nothing remains.
  EXPECT_EQ(host.run_posted(), 0u);
}

TEST(FakeHost, InlineWorkRunsAtOnceAndExitIsRecorded) {
  FakeHost host;
  bool ran = false;
  host.post_to_ui([&] { ran = true; });
  EXPECT_TRUE(ran);
  host.exit(0);
  host.exit(3);
  // Only the first exit code is kept.
  EXPECT_EQ(host.exit_code(), 0);
}

TEST(FakeHost, EventsFromManyThreadsAreAllKept) {
  FakeHost host;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&host] {
      for (int i = 0; i < 100; ++i) host.emit("tick", "null");
    });
  }
  for (auto& thread : threads) thread.join();
  // 8 threads each emit 100 events, and all 800 are kept.
  EXPECT_EQ(host.events().size(), 800u);
}

}  // namespace
}  // namespace korvo::platform
