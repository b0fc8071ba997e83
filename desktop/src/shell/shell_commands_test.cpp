// korvo_notify and korvo_focus_window, run through the program's command table as a page would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "base/task_runtime.h"
#include "platform/fake/fake_host.h"
#include "platform/fake/fake_notifier.h"
#include "shell/command_table.h"

namespace korvo::shell {
namespace {

using platform::FakeWindow;

class ShellCommands : public ::testing::Test {
 protected:
  ShellCommands() {
    context_.host = &host_;
    context_.runtime = &runtime_;
    context_.notifier = &notifier_;
  }

  // The answer, "ok {json}" or "error {json}".
  std::string run(const std::string& command, const std::string& args_json) {
    // run reads seen right after dispatch returns, so it only sees answers given before that; an
    // answer given later leaves the result empty.
    std::string seen;
    auto args = json::parse_json_value(args_json);
    EXPECT_TRUE(args.has_value());
    app::dispatch(
        command_table(),
        app::Invocation(
            command, std::move(*args), app::CallerPage{"main", "korvo://app/"},
            [&seen](app::Answer answer) { seen = (answer.ok ? "ok " : "error ") + answer.json; }),
        context_);
    return seen;
  }

  platform::FakeHost host_;
  platform::FakeNotifier notifier_;
  TaskRuntime runtime_;
  app::CommandContext context_;
};

TEST_F(ShellCommands, NotifyPassesTitleAndBodyOnUnchanged) {
  // Unknown keys such as "x" are ignored and non-ASCII text reaches the notifier unchanged; empty
  // title and body are accepted too.
  EXPECT_EQ(run("korvo_notify", R"({"title":"Xin chào","body":"Tệp đã sẵn sàng","x":1})"),
            "ok null");
  EXPECT_EQ(run("korvo_notify", R"({"title":"","body":""})"), "ok null");
  EXPECT_EQ(notifier_.shown(),
            (std::vector<platform::ShownNotification>{{"Xin chào", "Tệp đã sẵn sàng"}, {"", ""}}));
}

TEST_F(ShellCommands, NotifyArgumentErrorsShowNothing) {
  const struct {
    const char* args;
    const char* answer;
  } kCases[] = {
      {R"({})",
       R"(error "invalid args `title` for command `korvo_notify`: command korvo_notify missing required key title")"},
      {R"({"title":"t"})",
       R"(error "invalid args `body` for command `korvo_notify`: command korvo_notify missing required key body")"},
      {R"({"title":5,"body":"b"})",
       R"(error "invalid args `title` for command `korvo_notify`: invalid type: integer `5`, expected a string")"},
  };
  for (const auto& c : kCases) EXPECT_EQ(run("korvo_notify", c.args), c.answer) << c.args;
  EXPECT_TRUE(notifier_.shown().empty());
}

TEST_F(ShellCommands, NotifyAnswersTheServicesOwnError) {
  // The notifier's failure text becomes the error answer verbatim.
  notifier_.set_failure("GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: no daemon");
  EXPECT_EQ(run("korvo_notify", R"({"title":"t","body":"b"})"),
            R"(error "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: no daemon")");
}

// A hidden, minimized main window is shown, restored and focused, in that order, as the host log
// shows.
TEST_F(ShellCommands, FocusWindowShowsRestoresAndFocusesMain) {
  auto main = host_.add_window("main");
  main->set_visible(false);
  main->set_minimized(true);
  EXPECT_EQ(run("korvo_focus_window", "{}"), "ok null");
  EXPECT_TRUE(main->visible());
  EXPECT_FALSE(main->minimized());
  EXPECT_TRUE(main->focused());
  EXPECT_EQ(host_.log(), (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
}

// Only a missing window or a failed show is an error; failures to restore or focus still answer ok
// null.
TEST_F(ShellCommands, FocusWindowStopsOnlyWhenShowingFails) {
  EXPECT_EQ(run("korvo_focus_window", "{}"), R"(error "main window not found")");

  auto main = host_.add_window("main");
  main->set_failure(FakeWindow::Op::kUnminimize, "cannot restore");
  main->set_failure(FakeWindow::Op::kSetFocus, "cannot focus");
  EXPECT_EQ(run("korvo_focus_window", "{}"), "ok null");

  main->set_failure(FakeWindow::Op::kShow, "cannot show");
  EXPECT_EQ(run("korvo_focus_window", "{}"), R"(error "cannot show")");
  // The log ends at the failed show, so nothing ran after it.
  EXPECT_EQ(host_.log().back(), "show main");  // neither restored nor focused after it
}

}  // namespace
}  // namespace korvo::shell
