// The desktop host: what start-up hands the platform's web-view host, and the one call that runs
// it.
//
// run_desktop_host() builds the host on the calling thread (which becomes the UI thread), runs the
// event loop and returns the loop's exit code once the loop ends: when HostApp::exit() is called,
// or when the last window has closed and nothing keeps the program alive without windows. Order:
//   1. the display, the web views' shared data folder and the local pages' scheme are set up, then
//      `hooks.start` runs (the facilities are initialised there); a failure of any of these ends
//      run_desktop_host() with the error's text and nothing is shown;
//   2. once the loop is ready, every configured window is created in order with its page, then
//      `hooks.setup` runs once; its failure ends the loop and run_desktop_host() with its text;
//   3. from then on window events go to `hooks.window_event` and every call that a page makes
//      through window.korvoHost goes to `hooks.page_call`, all on the UI thread; an event goes to
//      the page of a window only when `hooks.page_hears_events` allows that page at that moment.
//
// When a window's web process ends (a crash, the system's memory limit), the host writes one line
// on standard error and loads the window's own page again, at most kMaxPageReloads times in
// kPageReloadPeriod: a page that ends its process again at once stays ended after that.
//
// The local pages are served on `local_scheme`://`local_host` from `assets`, and from nowhere else:
// an unknown path answers 404, and pages of any other origin cannot load them.
//
// Ownership: the host keeps the settings and hooks for its life. Threads: call once, on the main
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/task_function.h"
#include "platform/host_app.h"
#include "platform/page_call.h"

namespace korvo::platform {

// One local page or resource as served.
struct PageAsset {
  Bytes bytes;
  std::string mime_type;
};

// The asset at `path` ("/index.html"), nothing for an unknown path, or an error text when it
// exists but cannot be served. Called on the UI thread.
using AssetLookup =
    std::function<Result<std::optional<PageAsset>, std::string>(std::string_view path)>;

struct WindowIcon {
  Bytes rgba;  // width * height pixels: red, green, blue, alpha
  int width = 0;
  int height = 0;
};

// A certificate that web views accept for one host although no system root issued it.
struct TrustedCertificate {
  std::string host;
  std::string pem;
};

// Settings that only test builds fill in; a release build leaves them empty.
struct HostTestSettings {
  bool automation = false;  // a WebDriver may drive the windows
  std::string proxy_url;    // every web view request through this proxy
  std::vector<TrustedCertificate> trusted;
  bool console_to_stdout = false;  // page console messages on standard output
  // SIGUSR1 ends the web process of the first window, as a crash would.
  bool signal_ends_web_process = false;
};

inline constexpr int kMaxPageReloads = 3;
inline constexpr std::chrono::seconds kPageReloadPeriod{60};

struct HostSettings {
  std::string app_name;      // the program's name for the desktop (notifications, WM class)
  std::string local_scheme;  // "korvo"
  std::string local_host;    // "app"
  std::filesystem::path web_data_dir;  // storage, cache and cookies of every web view
  std::vector<WindowSpec> windows;     // created when the loop is ready, in this order
  AssetLookup assets;
  std::optional<WindowIcon> default_icon;
  HostTestSettings test;
};

enum class WindowEventKind {
  kCloseRequested,  // the user asked to close; set `prevent_close` to keep the window
  kDestroyed,       // the window is gone; find_window() no longer finds it
  kFocused,
  kUnfocused,
  // The window's page has ended: another document took its place, or its web process ended.
  kPageEnded,
};

struct WindowEvent {
  std::string label;
  WindowEventKind kind = WindowEventKind::kCloseRequested;
  bool prevent_close = false;
};

struct HostHooks {
  // Runs on the UI thread before any window exists; an error ends start-up.
  UniqueFunction<Result<void, std::string>(HostApp&)> start;
  // Runs once on the UI thread when the loop is ready and the configured windows exist.
  UniqueFunction<Result<void, std::string>(HostApp&)> setup;
  // Every event of every window, on the UI thread.
  std::function<void(HostApp&, WindowEvent&)> window_event;
  // Every call from a page, on the UI thread. The reply may be sent later, from any thread.
  std::function<void(HostApp&, PageCall, PageReply)> page_call;
  // Whether the page that window `window_label` shows at `page_url` may hear the host's events;
  // asked on the UI thread as each event is delivered. Unset: no page hears any.
  std::function<bool(std::string_view window_label, std::string_view page_url)> page_hears_events;
  // When true, the loop keeps running after the last window has closed (the tray keeps the
  // program alive); otherwise the loop ends with code 0 then.
  bool keep_running_without_windows = false;
};

Result<int, std::string> run_desktop_host(HostSettings settings, HostHooks hooks);

}  // namespace korvo::platform
