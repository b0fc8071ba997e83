// The tray's callbacks and the window-event listener on the fake host: what each tray event, menu
// id and window event does to the windows.
#include "shell/tray_callbacks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_drive_platform.h"
#include "platform/fake/fake_host.h"
#include "shell/window_actions.h"
#include "shell/window_events.h"
#include "testing/scoped_env.h"
#include "testing/scratch_dir.h"

namespace korvo::shell {
namespace {

using platform::ButtonState;
using platform::FakeWindow;
using platform::MouseButton;
using platform::TrayEvent;
using platform::TrayEventKind;
using Lines = std::vector<std::string>;
using namespace std::string_literals;

// The fake host's log line for building window `control`, with the label, page, title, size and
// minimum size that control_window_spec sets; a change to that spec must be made here too.
constexpr char kCreateControl[] =
    "create control control-center.html \"Korvo Desktop Control Center — API v1 & Drive (S:)\" "
    "760x640 min 480x460";

class TrayCallbacks : public ::testing::Test {
 protected:
  // LOCALAPPDATA points into the scratch folder, so the drive folder that the drive item opens
  // lies under it; `main` exists before each test starts.
  void SetUp() override {
    env_.set("LOCALAPPDATA", scratch_.path().string());
    main_ = host_.add_window("main");
  }

  // Runs one menu choice against this fixture's host and fake drive.
  void choose(std::string_view id) { handle_tray_menu(TrayServices{host_, drive_}, id); }

  testing::ScratchDir scratch_{"korvo-tray-callbacks-test"};
  testing::ScopedEnv env_;
  platform::FakeHost host_;
  platform::FakeDrivePlatform drive_;
  std::shared_ptr<FakeWindow> main_;
};

// Each pointer event is tried against a hidden `main`: an event acts exactly when `main` ends up
// visible and the host has logged something.
TEST(TrayClick, OnlyAReleasedLeftClickActs) {
  const struct {
    TrayEvent event;
    bool acts;
  } kCases[] = {
      {{TrayEventKind::kClick, MouseButton::kLeft, ButtonState::kUp}, true},
      {{TrayEventKind::kClick, MouseButton::kLeft, ButtonState::kDown}, false},
      {{TrayEventKind::kClick, MouseButton::kRight, ButtonState::kUp}, false},
      {{TrayEventKind::kClick, MouseButton::kRight, ButtonState::kDown}, false},
      {{TrayEventKind::kClick, MouseButton::kMiddle, ButtonState::kUp}, false},
      {{TrayEventKind::kDoubleClick, MouseButton::kLeft, ButtonState::kUp}, false},
      {{TrayEventKind::kDoubleClick, MouseButton::kRight, ButtonState::kUp}, false},
      {{TrayEventKind::kDoubleClick, MouseButton::kMiddle, ButtonState::kUp}, false},
      {{TrayEventKind::kEnter, MouseButton::kLeft, ButtonState::kUp}, false},
      {{TrayEventKind::kMove, MouseButton::kLeft, ButtonState::kUp}, false},
      {{TrayEventKind::kLeave, MouseButton::kLeft, ButtonState::kUp}, false},
  };
  for (const auto& c : kCases) {
    // A fresh host for each case, so one case's log and visibility cannot carry into the next.
    platform::FakeHost host;
    auto main = host.add_window("main");
    main->set_visible(false);
    handle_tray_click(host, c.event);
    EXPECT_EQ(is_tray_activation(c.event), c.acts);
    EXPECT_EQ(main->visible(), c.acts);
    EXPECT_EQ(host.log().empty(), !c.acts);
  }
}

TEST_F(TrayCallbacks, ALeftClickShowsRestoresAndFocusesMain) {
  main_->set_visible(false);
  main_->set_minimized(true);
  handle_tray_click(host_, {TrayEventKind::kClick, MouseButton::kLeft, ButtonState::kUp});
  EXPECT_TRUE(main_->visible());
  EXPECT_FALSE(main_->minimized());
  EXPECT_TRUE(main_->focused());
  // The three steps come in this order: show, then unminimize, then focus.
  EXPECT_EQ(host_.log(), (Lines{"show main", "unminimize main", "focus main"}));
}

TEST_F(TrayCallbacks, BringingForwardGoesOnPastFailedStepsAndNeedsNoWindow) {
  main_->set_failure(FakeWindow::Op::kShow, "cannot show");
  main_->set_failure(FakeWindow::Op::kUnminimize, "cannot restore");
  // Show and unminimize both fail, yet all three steps are still made.
  bring_window_forward(host_, "main");
  EXPECT_EQ(host_.log(), (Lines{"show main", "unminimize main", "focus main"}));

  host_.close_window("main");
  choose("open");
  handle_tray_click(host_, {TrayEventKind::kClick, MouseButton::kLeft, ButtonState::kUp});
  // With `main` closed, neither the open item nor a click adds to the three lines already logged.
  EXPECT_EQ(host_.log().size(), 3u);
}

TEST_F(TrayCallbacks, EachMenuItemDoesItsOneThing) {
  main_->set_visible(false);
  choose("open");
  EXPECT_EQ(host_.log(), (Lines{"show main", "unminimize main", "focus main"}));

  choose("drive");
  ASSERT_EQ(drive_.opened().size(), 1u);  // the drive folder, as no letter maps it
  EXPECT_EQ(drive_.opened().front(), scratch_.path() / "KorvoChat" / "KorvoDrive");

  choose("quit");
  EXPECT_EQ(host_.exit_code(), 0);
}

TEST_F(TrayCallbacks, NearMissesOfTheIdsDoNothing) {
  // Ids are compared exactly: a different case, a leading or trailing space, a newline, a prefix,
  // a longer word and "quit" followed by a NUL character (five characters) all miss.
  const std::string kIds[] = {"",     "Open",    "OPEN",    "open ",     " open",
                              "ope",  "opens",   "Control", "contro",    "drive\n",
                              "Quit", "quit\0"s, "exit",    "korvo-tray"};
  for (const std::string& id : kIds) choose(id);
  EXPECT_EQ(host_.log(), Lines{});
  EXPECT_TRUE(drive_.opened().empty());
  EXPECT_FALSE(host_.exit_code());
}

TEST_F(TrayCallbacks, ControlIsBuiltOnceThenBroughtForwardAndBuiltAnewAfterClosing) {
  choose("control");
  ASSERT_NE(host_.window("control"), nullptr);
  EXPECT_EQ(host_.log(), (Lines{kCreateControl}));  // no show or focus after the build

  host_.window("control")->set_minimized(true);
  // The second choice finds the existing window and brings it forward instead of building another.
  choose("control");
  EXPECT_EQ(host_.log(),
            (Lines{kCreateControl, "show control", "unminimize control", "focus control"}));

  host_.close_window("control");
  choose("control");
  // After the close, the next choice builds the window anew from the same spec.
  EXPECT_EQ(host_.log().back(), kCreateControl);
  EXPECT_EQ(host_.window("control")->url(), "control-center.html");
}

TEST_F(TrayCallbacks, AFailedControlBuildIsIgnoredAndTriedAgain) {
  host_.set_create_failure("no display");
  // The failed build leaves no window and reports nothing; once the failure is cleared, the next
  // choice builds it.
  choose("control");
  EXPECT_EQ(host_.window("control"), nullptr);
  host_.set_create_failure(std::nullopt);
  choose("control");
  EXPECT_NE(host_.window("control"), nullptr);
}

TEST_F(TrayCallbacks, QuitEndsWithZeroWhateverIsShown) {
  main_->set_visible(false);
  choose("control");
  choose("quit");
  EXPECT_EQ(host_.exit_code(), 0);
}

TEST_F(TrayCallbacks, OnlyMainsCloseRequestIsTurnedIntoHiding) {
  // A close request of `main`: the window is hidden, not closed, and the event is marked so the
  // close is cancelled.
  platform::WindowEvent close_main{"main", platform::WindowEventKind::kCloseRequested};
  hide_main_on_close(host_, close_main);
  EXPECT_TRUE(close_main.prevent_close);
  EXPECT_FALSE(main_->visible());
  EXPECT_FALSE(main_->closed());

  // Hiding that fails still keeps the window.
  main_->set_failure(FakeWindow::Op::kHide, "cannot hide");
  platform::WindowEvent again{"main", platform::WindowEventKind::kCloseRequested};
  hide_main_on_close(host_, again);
  EXPECT_TRUE(again.prevent_close);

  // Another window's close request, a label that differs only in case, and the other kinds of
  // `main` event all keep the host's default.
  const platform::WindowEvent kLeftAlone[] = {
      {"control", platform::WindowEventKind::kCloseRequested},
      {"Main", platform::WindowEventKind::kCloseRequested},
      {"main", platform::WindowEventKind::kFocused},
      {"main", platform::WindowEventKind::kUnfocused},
      {"main", platform::WindowEventKind::kDestroyed},
  };
  // The log length so far, to show that the left-alone events add no host operation.
  const std::size_t logged = host_.log().size();
  // Each event is copied, so prevent_close starts false in every case.
  for (platform::WindowEvent event : kLeftAlone) {
    hide_main_on_close(host_, event);
    EXPECT_FALSE(event.prevent_close) << event.label;
  }
  EXPECT_EQ(host_.log().size(), logged);
}

}  // namespace
}  // namespace korvo::shell
