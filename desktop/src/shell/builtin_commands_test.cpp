// The built-in commands, run through their table as a page's call reaches them.
#include "shell/builtin_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "base/task_runtime.h"
#include "config/capability.h"
#include "config/embedded_files.h"
#include "json/json_writer.h"
#include "platform/fake/fake_host.h"
#include "platform/fake/fake_notifier.h"
#include "shell/builtin_groups.h"
#include "shell/window_events.h"
#include "testing/scratch_dir.h"

namespace korvo::shell {
namespace {

using namespace std::chrono_literals;

// Records what a page asked of the dialogs and answers as the test says.
class ScriptedDialogs final : public platform::Dialogs {
 public:
  // Hands back `chosen` unchanged, so a list of several paths reaches the command even when the
  // page did not ask for multiple.
  Result<std::optional<std::vector<std::string>>, std::string> open(
      const platform::FileDialogOptions& options) override {
    // Every call's options are kept, so a test can check the window, title and filters the command
    // passed on.
    asked.push_back(options);
    return chosen;
  }
  Result<std::optional<std::string>, std::string> save(
      const platform::FileDialogOptions& options) override {
    asked.push_back(options);
    // With nothing chosen, or an empty list, save answers as a cancelled dialog; otherwise it
    // picks the first path.
    if (!chosen || chosen->empty()) return std::optional<std::string>();
    return chosen->front();
  }

  std::vector<platform::FileDialogOptions> asked;
  std::optional<std::vector<std::string>> chosen;
};

class BuiltinCommands : public ::testing::Test {
 protected:
  // Every command reaches the fakes through context_, and two windows exist so a test can call
  // from one and name the other.
  BuiltinCommands() {
    context_.host = &host_;
    context_.runtime = &runtime_;
    context_.notifier = &notifier_;
    context_.dialogs = &dialogs_;
    // main_ is kept so a test can set the main window's state and minimized flag.
    main_ = host_.add_window("main");
    host_.add_window("control");
  }

  // The answer of a call from a page in `window`, "ok {json}" or "error {json}".
  std::string run(const std::string& command, const std::string& args_json = "{}",
                  const std::string& window = "main", const std::string& page = "page-1") {
    auto args = json::parse_json_value(args_json);
    EXPECT_TRUE(args.has_value()) << args_json;
    // The promise is shared with the callback so it stays alive if the answer arrives from a task
    // thread, even after a timeout.
    auto answer = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answered = answer->get_future();
    app::dispatch(builtin_commands(),
                  app::Invocation(command, std::move(*args),
                                  app::CallerPage{window, "https://chat.korvo.test/", page},
                                  [answer](app::Answer got) {
                                    // The caller sees "ok " or "error " followed by the answer's
                                    // JSON, so results compare as one string.
                                    answer->set_value((got.ok ? "ok " : "error ") + got.json);
                                  }),
                  context_);
    // Asynchronous commands answer from the task runtime; the wait caps a lost answer at ten
    // seconds instead of hanging the test.
    if (answered.wait_for(10s) != std::future_status::ready) return "no answer";
    return answered.get();
  }

  platform::FakeHost host_;
  platform::FakeNotifier notifier_;
  ScriptedDialogs dialogs_;
  TaskRuntime runtime_;
  app::CommandContext context_;
  std::shared_ptr<platform::FakeWindow> main_;
};

TEST(BuiltinTable, EveryGrantedCommandHasOneRowAndNoOtherRowExists) {
  // Other hosts than fill_table's empty ones are passed here on purpose; the row list must still
  // match, since granted names do not depend on hosts.
  const config::Capability capability = config::main_capability("chat.test", "test");
  const std::vector<std::string> granted = config::allowed_commands(capability.permissions);
  // The count pins the grant list, so any command added to or dropped from the capability shows up
  // here first.
  ASSERT_EQ(granted.size(), 115u);
  std::vector<std::string> rows;
  for (const app::CommandSpec& row : builtin_commands()) rows.emplace_back(row.name);
  // Rows must be in the same order as the grants, not just hold the same set.
  EXPECT_EQ(rows, granted);
  // Equal sizes of the set and the list mean no name appears twice.
  EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()).size(), rows.size());

  // Every body a group lists is reached: none is shadowed by a misspelt or ungranted name.
  const struct {
    std::string_view group;
    std::span<const BuiltinBody> bodies;
  } kGroups[] = {{"app", app_builtins()},
                 {"event", event_builtins()},
                 {"path", path_builtins()},
                 {"image", image_builtins()},
                 {"resources", resources_builtins()},
                 {"window", window_builtins()},
                 {"webview", webview_builtins()},
                 {"dialog", dialog_builtins()},
                 {"notification", notification_builtins()},
                 {"updater", updater_builtins()}};
  for (const auto& group : kGroups) {
    for (const BuiltinBody& body : group.bodies) {
      const std::string name =
          "plugin:" + std::string(group.group) + "|" + std::string(body.command);
      bool found = false;
      for (const app::CommandSpec& row : builtin_commands()) {
        // Matching the name alone is not enough: the row must carry this group's body, not
        // unsupported_builtin.
        if (row.name == name) found = row.body == body.body;
      }
      EXPECT_TRUE(found) << name;
    }
  }
}

TEST_F(BuiltinCommands, WhatThisPlatformHasNoneOfAnswersThatClearly) {
  for (const char* name :
       {"plugin:menu|new", "plugin:menu|popup", "plugin:tray|new", "plugin:tray|set_tooltip",
        "plugin:notification|create_channel", "plugin:notification|register_action_types",
        "plugin:notification|get_active", "plugin:window|activity_name",
        "plugin:window|scene_identifier", "plugin:app|register_listener"}) {
    // Each of these is granted but has no body in its group, so it falls to unsupported_builtin's
    // message.
    EXPECT_EQ(run(name), "error \"" + std::string(name) + " is not supported on this platform\"");
  }
  // This answer has extra advice after the usual message, so updater|download is answered by the
  // updater group's own body and not by unsupported_builtin.
  EXPECT_EQ(
      run("plugin:updater|download"),
      R"(error "plugin:updater|download is not supported on this platform: use plugin:updater|download_and_install")");
}

TEST_F(BuiltinCommands, AppAnswersTheProgramsIdentity) {
  // These strings are the compiled-in product name, version and identifier; host_version repeats
  // the version.
  EXPECT_EQ(run("plugin:app|name"), R"(ok "Korvo")");
  EXPECT_EQ(run("plugin:app|version"), R"(ok "0.1.2")");
  EXPECT_EQ(run("plugin:app|identifier"), R"(ok "client.korvo.desktop")");
  EXPECT_EQ(run("plugin:app|host_version"), R"(ok "0.1.2")");
  EXPECT_EQ(run("plugin:app|bundle_type"), "ok null");
  EXPECT_EQ(run("plugin:app|supports_multiple_windows"), "ok true");
}

TEST_F(BuiltinCommands, EventsGoToEveryWindowOrToOneAndListenGivesIds) {
  // Each emit shows up in the fake host's log as one line, with a missing payload written as null.
  EXPECT_EQ(run("plugin:event|emit", R"({"event":"a:b","payload":{"n":1}})"), "ok null");
  // An object target gives its label, "control", and its other keys are ignored.
  EXPECT_EQ(
      run("plugin:event|emit_to",
          R"({"target":{"kind":"WebviewWindow","label":"control"},"event":"x","payload":[1]})"),
      "ok null");
  EXPECT_EQ(run("plugin:event|emit_to", R"({"target":"main","event":"y"})"), "ok null");
  EXPECT_EQ(host_.log(), (std::vector<std::string>{R"(emit a:b {"n":1})", "emit_to control x [1]",
                                                   "emit_to main y null"}));
  // An object without "label" finds no label, so the target is rejected before the event name is
  // read.
  EXPECT_EQ(
      run("plugin:event|emit_to", R"({"target":{},"event":"x"})"),
      R"(error "invalid args `target` for command `plugin:event|emit_to`: expected a window label")");

  const std::string first = run("plugin:event|listen", R"({"event":"e","handler":1})");
  const std::string second = run("plugin:event|listen", R"({"event":"e","handler":2})");
  EXPECT_TRUE(first.starts_with("ok ")) << first;
  // Each listen takes the next value of one shared counter, so two calls never get the same id.
  EXPECT_NE(first, second);
  EXPECT_EQ(
      run("plugin:event|listen", R"({"event":"bad name"})"),
      R"(error "invalid event name `bad name`: use letters, digits, \"-\", \"/\", \":\" and \"_\"")");
  // unlisten checks only the name and the id's range; id 3 is accepted whether or not it was ever
  // given out.
  EXPECT_EQ(run("plugin:event|unlisten", R"({"event":"e","eventId":3})"), "ok null");
  // A number sent as the string "3" is not a number, so required_integer gives its range error.
  EXPECT_EQ(
      run("plugin:event|unlisten", R"({"event":"e","eventId":"3"})"),
      R"(error "invalid args `eventId` for command `plugin:event|unlisten`: expected an integer from 0 to 9223372036854775807")");
}

TEST_F(BuiltinCommands, PathCommandsTakeTheirArgumentsAndFailClearly) {
  const struct {
    const char* command;
    const char* args;
    // The ".gz" suffix is cut from "b.tar.gz", leaving "b.tar"; "/" has no file name at all.
    const char* answer;
  } kCases[] = {
      {"basename", R"({"path":"/a/b.tar.gz","ext":".gz"})", R"(ok "b.tar")"},
      {"basename", R"({"path":"/"})", R"(error "the path has no file name")"},
      {"dirname", R"({"path":"/a/b/"})", R"(ok "/a")"},
      {"dirname", R"({"path":"b"})", R"(error "the path has no parent folder")"},
      {"extname", R"({"path":"x/report.PDF"})", R"(ok "PDF")"},
      {"extname", R"({"path":".bashrc"})", R"(error "the path has no extension")"},
      {"is_absolute", R"({"path":"/x"})", "ok true"},
      {"is_absolute", R"({"path":"x"})", "ok false"},
      {"join", R"({"paths":["a","../b","c/"]})", R"(ok "b/c/")"},
      {"join", R"({"paths":["a",1]})",
       R"(error "invalid args `paths` for command `plugin:path|join`: expected an array of strings")"},
      {"normalize", R"({"path":"/a/./b/../../../c"})", R"(ok "/c")"},
      {"resolve", R"({"paths":["/x","y","/z","w/.."]})", R"(ok "/z")"},
      {"resolve_directory", R"({"directory":24})",
       R"(error "invalid args `directory` for command `plugin:path|resolve_directory`: expected an integer from 1 to 23")"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(run(std::string("plugin:path|") + c.command, c.args), c.answer)
        << c.command << " " << c.args;
  }
}

TEST_F(BuiltinCommands, ResolveDirectoryFindsTheUsersFolders) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  // The test expects 21 to give $HOME as it is, and with "path" to add "a/b" after dropping the
  // ".".
  EXPECT_EQ(run("plugin:path|resolve_directory", R"({"directory":21})"),
            "ok " + json::json_string(home));
  EXPECT_EQ(run("plugin:path|resolve_directory", R"({"directory":21,"path":"a/./b"})"),
            "ok " + json::json_string(std::string(home) + "/a/b"));
  const std::string app_data = run("plugin:path|resolve_directory", R"({"directory":14})");
  // 14 is expected to give a folder named after the program's identifier.
  EXPECT_TRUE(app_data.ends_with("/client.korvo.desktop\"")) << app_data;
}

TEST_F(BuiltinCommands, ImagesAreKeptPerWindowUntilClosed) {
  // 2 × 1 pixels × 4 bytes of RGBA makes the 8 values sent.
  const std::string made =
      run("plugin:image|new", R"({"rgba":[1,2,3,4,5,6,7,8],"width":2,"height":1})");
  ASSERT_TRUE(made.starts_with("ok ")) << made;
  // The rid is the JSON after "ok ", used as is in later arguments.
  const std::string rid = made.substr(3);
  EXPECT_EQ(run("plugin:image|size", R"({"rid":)" + rid + "}"), R"(ok {"width":2,"height":1})");
  EXPECT_EQ(run("plugin:image|rgba", R"({"rid":)" + rid + "}"), "ok [1,2,3,4,5,6,7,8]");
  // The other window's page neither sees nor closes it.
  EXPECT_EQ(run("plugin:image|rgba", R"({"rid":)" + rid + "}", "control"),
            "error \"resource id " + rid + " is invalid\"");
  EXPECT_EQ(run("plugin:resources|close", R"({"rid":)" + rid + "}", "control"),
            "error \"resource id " + rid + " is invalid\"");
  // Only the window that made the image can close it, and once it is closed the id is unknown here
  // too.
  EXPECT_EQ(run("plugin:resources|close", R"({"rid":)" + rid + "}"), "ok null");
  EXPECT_EQ(run("plugin:image|size", R"({"rid":)" + rid + "}"),
            "error \"resource id " + rid + " is invalid\"");

  // 1 × 1 needs 4 bytes, so 3 are refused with the sizes shown.
  EXPECT_EQ(run("plugin:image|new", R"({"rgba":[1,2,3],"width":1,"height":1})"),
            R"(error "an image of 1 x 1 needs 1 x 1 x 4 bytes of RGBA, not 3")");
  // 256 does not fit in a byte, so required_bytes refuses the whole array.
  EXPECT_EQ(
      run("plugin:image|new", R"({"rgba":[256,0,0,0],"width":1,"height":1})"),
      R"(error "invalid args `rgba` for command `plugin:image|new`: expected an array of bytes")");
}

TEST_F(BuiltinCommands, ImagesBelongToThePageThatMadeThemAndGoWhenItEnds) {
  const auto made = [this] {
    const std::string answer =
        run("plugin:image|new", R"({"rgba":[1,2,3,4],"width":1,"height":1})");
    EXPECT_TRUE(answer.starts_with("ok ")) << answer;
    return answer.substr(3);
  };
  const std::string rid = made();
  // The page that the window shows next, after a navigation or a reload, has another name.
  const std::string unknown = "error \"resource id " + rid + " is invalid\"";
  // page-2 in the same window stands for the next page; it can neither read nor close the first
  // page's image.
  EXPECT_EQ(run("plugin:image|size", R"({"rid":)" + rid + "}", "main", "page-2"), unknown);
  EXPECT_EQ(run("plugin:resources|close", R"({"rid":)" + rid + "}", "main", "page-2"), unknown);
  // The page that made it still sees it after the other page's failed close.
  EXPECT_EQ(run("plugin:image|size", R"({"rid":)" + rid + "}"), R"(ok {"width":1,"height":1})");

  // Its page ends, or its window goes: the images go with it.
  for (const auto kind :
       {platform::WindowEventKind::kPageEnded, platform::WindowEventKind::kDestroyed}) {
    const std::string image = made();
    platform::WindowEvent ended{"main", kind};
    on_window_event(host_, ended);
    EXPECT_EQ(run("plugin:image|rgba", R"({"rid":)" + image + "}"),
              "error \"resource id " + image + " is invalid\"");
  }
}

TEST_F(BuiltinCommands, ImagesComeFromPngBytesAndFiles) {
  // A real PNG is needed, so one of the embedded icons is used.
  const config::EmbeddedAsset* asset = config::embedded_icons().find("/32x32.png");
  ASSERT_NE(asset, nullptr);
  const ByteView icon = asset->data;
  json::JsonWriter bytes;
  bytes.begin_object().key("bytes").begin_array();
  // The bytes go as a JSON array of numbers, one per byte.
  for (const std::uint8_t byte : icon) bytes.u64(byte);
  const std::string made = run("plugin:image|from_bytes", bytes.end_array().end_object().take());
  ASSERT_TRUE(made.starts_with("ok ")) << made;
  const std::string size = run("plugin:image|size", R"({"rid":)" + made.substr(3) + "}");
  // Only the start of the answer is checked, so the test does not depend on the icon's size.
  EXPECT_TRUE(size.starts_with(R"(ok {"width":)")) << size;

  testing::ScratchDir scratch("korvo-builtin-image");
  const auto png = scratch.path() / "icon.png";
  std::ofstream(png, std::ios::binary)
      .write(reinterpret_cast<const char*>(icon.data()), static_cast<std::streamsize>(icon.size()));
  const std::string from_file =
      run("plugin:image|from_path",
          json::JsonWriter().begin_object().key("path").string(png.string()).end_object().take());
  ASSERT_TRUE(from_file.starts_with("ok ")) << from_file;
  // The same bytes read from a file must give the same size as from_bytes did.
  EXPECT_EQ(run("plugin:image|size", R"({"rid":)" + from_file.substr(3) + "}"), size);

  // Three bytes are no PNG, so the answer is the decoder's single error text.
  EXPECT_EQ(run("plugin:image|from_bytes", R"({"bytes":[1,2,3]})"),
            R"(error "not a PNG image that can be read, or over 16777216 pixels")");
  const std::string missing = (scratch.path() / "none.png").string();
  EXPECT_EQ(run("plugin:image|from_path",
                json::JsonWriter().begin_object().key("path").string(missing).end_object().take()),
            "error \"cannot open `" + missing + "`\"");
}

TEST_F(BuiltinCommands, WindowQueriesAnswerTheNamedOrTheCallingWindow) {
  platform::WindowState state;
  // Text outside ASCII in the title checks that it comes back unchanged through the JSON answer.
  state.title = "Korvo-Chat — ORDAX";
  state.inner_size = {1120, 760};
  state.outer_position = {10, 20};
  state.maximized = true;
  state.scale_factor = 1.5;
  state.dark_theme = true;
  main_->set_state(state);
  main_->set_minimized(true);

  EXPECT_EQ(run("plugin:window|title"), R"(ok "Korvo-Chat — ORDAX")");
  // A call from control that names main answers for main, not for the calling window.
  EXPECT_EQ(run("plugin:window|title", R"({"label":"main"})", "control"),
            R"(ok "Korvo-Chat — ORDAX")");
  EXPECT_EQ(run("plugin:window|inner_size"), R"(ok {"width":1120,"height":760})");
  // The webview's size is expected to equal the window's inner size.
  EXPECT_EQ(run("plugin:webview|webview_size"), R"(ok {"width":1120,"height":760})");
  EXPECT_EQ(run("plugin:window|outer_position"), R"(ok {"x":10,"y":20})");
  EXPECT_EQ(run("plugin:window|is_maximized"), "ok true");
  EXPECT_EQ(run("plugin:window|is_minimized"), "ok true");
  EXPECT_EQ(run("plugin:window|is_fullscreen"), "ok false");
  EXPECT_EQ(run("plugin:window|scale_factor"), "ok 1.5");
  EXPECT_EQ(run("plugin:window|theme"), R"(ok "dark")");
  // No monitors have been set on the fake host yet, so there is no current monitor.
  EXPECT_EQ(run("plugin:window|current_monitor"), "ok null");
  // Labels must match exactly: "Main" is not "main".
  EXPECT_EQ(run("plugin:window|title", R"({"label":"Main"})"),
            R"(error "window `Main` not found")");
  // The list has control before main, although main was added first.
  EXPECT_EQ(run("plugin:window|get_all_windows"), R"(ok ["control","main"])");
  EXPECT_EQ(
      run("plugin:webview|get_all_webviews"),
      R"(ok [{"windowLabel":"control","label":"control"},{"windowLabel":"main","label":"main"}])");

  EXPECT_EQ(run("plugin:window|internal_toggle_maximize"), "ok null");
  // Toggling a window that was maximized leaves it unmaximized.
  EXPECT_EQ(run("plugin:window|is_maximized"), "ok false");
  EXPECT_EQ(run("plugin:webview|internal_toggle_devtools", R"({"label":"control"})"), "ok null");
  // The label names the window whose devtools open, not the calling one.
  EXPECT_TRUE(host_.window("control")->devtools_open());
}

TEST_F(BuiltinCommands, MonitorsAndThePointer) {
  // Before any monitors or pointer are set, the primary monitor is null and the pointer position
  // is an error.
  EXPECT_EQ(run("plugin:window|primary_monitor"), "ok null");
  EXPECT_EQ(run("plugin:window|cursor_position"), R"(error "the pointer's position is unknown")");
  platform::MonitorInfo left{"L", {0, 0}, {1920, 1080}, {0, 32}, {1920, 1048}, 1};
  platform::MonitorInfo right{"R", {1920, 0}, {1280, 800}, {1920, 0}, {1280, 800}, 2};
  // Monitors are given with R first; the answers below show R as primary and listed first.
  host_.set_monitors({right, left});
  host_.set_cursor(platform::PhysicalPoint{5, 6});
  const std::string kRight =
      R"({"name":"R","size":{"width":1280,"height":800},"position":{"x":1920,"y":0},)"
      R"("workArea":{"position":{"x":1920,"y":0},"size":{"width":1280,"height":800}},"scaleFactor":2})";
  EXPECT_EQ(run("plugin:window|primary_monitor"), "ok " + kRight);
  // R covers x 1920 to 3199 and y 0 to 799, so (1920, 799) is its bottom-left corner and (3200, 0)
  // is just past its right edge.
  EXPECT_EQ(run("plugin:window|monitor_from_point", R"({"x":1920,"y":799})"), "ok " + kRight);
  EXPECT_EQ(run("plugin:window|monitor_from_point", R"({"x":3200,"y":0})"), "ok null");
  const std::string all = run("plugin:window|available_monitors");
  EXPECT_TRUE(all.starts_with("ok [" + kRight + R"(,{"name":"L")")) << all;
  EXPECT_EQ(run("plugin:window|cursor_position"), R"(ok {"x":5,"y":6})");
}

TEST_F(BuiltinCommands, DialogsAreModalToTheCallingWindowWithThePagesOptions) {
  // Two paths are set, so each later call picks what it needs from the same list.
  dialogs_.chosen = std::vector<std::string>{"/home/u/a.png", "/home/u/b.png"};
  EXPECT_EQ(run("plugin:dialog|open",
                R"({"options":{"title":"Chọn ảnh","multiple":true,"defaultPath":"/home/u",)"
                R"("filters":[{"name":"Images","extensions":["png","jpg"]}]}})",
                "control"),
            R"(ok ["/home/u/a.png","/home/u/b.png"])");
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  const platform::FileDialogOptions& asked = dialogs_.asked.front();
  // The dialog is tied to the window whose page called it, here control.
  EXPECT_EQ(asked.window_label, "control");
  EXPECT_EQ(asked.title, "Chọn ảnh");
  EXPECT_TRUE(asked.multiple);
  EXPECT_EQ(asked.default_path, "/home/u");
  ASSERT_EQ(asked.filters.size(), 1u);
  // Each filter's extensions are passed through in the order given.
  EXPECT_EQ(asked.filters.front().extensions, (std::vector<std::string>{"png", "jpg"}));

  // Without "multiple" only the first chosen path is returned, as a single string.
  EXPECT_EQ(run("plugin:dialog|open"), R"(ok "/home/u/a.png")");
  EXPECT_EQ(run("plugin:dialog|save", R"({"options":{"defaultPath":"x.txt"}})"),
            R"(ok "/home/u/a.png")");
  // Clearing the choice acts like a cancelled dialog: both commands answer null.
  dialogs_.chosen.reset();
  EXPECT_EQ(run("plugin:dialog|open"), "ok null");
  EXPECT_EQ(run("plugin:dialog|save"), "ok null");
  // A filter without "extensions" is refused, and the message shows the shape a filter must have.
  EXPECT_EQ(
      run("plugin:dialog|open", R"({"options":{"filters":[{"name":"x"}]}})"),
      R"(error "invalid args `filters` for command `plugin:dialog|open`: expected [{name, extensions: [text]}]")");
}

TEST_F(BuiltinCommands, NotificationsAreShownAndAlwaysPermitted) {
  EXPECT_EQ(run("plugin:notification|notify", R"({"options":{"title":"Korvo","body":"Xong"}})"),
            "ok null");
  // A title with no body reaches the notifier with an empty body.
  EXPECT_EQ(run("plugin:notification|show", R"({"options":{"title":"Chỉ tiêu đề"}})"), "ok null");
  EXPECT_EQ(notifier_.shown(),
            (std::vector<platform::ShownNotification>{{"Korvo", "Xong"}, {"Chỉ tiêu đề", ""}}));
  // A missing title is refused with the missing-key message, and the notifier is not called for
  // it.
  EXPECT_EQ(
      run("plugin:notification|notify", R"({"options":{"body":"x"}})"),
      R"(error "invalid args `title` for command `plugin:notification|notify`: command plugin:notification|notify missing required key title")");
  // Permission is answered as granted every time, with no request made to the desktop.
  EXPECT_EQ(run("plugin:notification|is_permission_granted"), "ok true");
  EXPECT_EQ(run("plugin:notification|request_permission"), R"(ok "granted")");
  EXPECT_EQ(run("plugin:notification|permission_state"), R"(ok "granted")");
}

}  // namespace
}  // namespace korvo::shell
