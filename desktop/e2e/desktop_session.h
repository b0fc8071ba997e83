// DesktopSession: the real program running as a user would run it, for end-to-end tests.
//
// start() gives the program a desktop of its own, then starts it under WebKitWebDriver:
//   - a private D-Bus session (so tests running side by side never share bus names), with a
//     notification service on it (NotificationDaemon) and, on request, an unlocked keyring and a
//     status-notifier watcher that takes the tray's registration (StatusNotifierWatcher);
//   - a fresh local application data folder (LOCALAPPDATA) and runtime folder (XDG_RUNTIME_DIR,
//     where the drive stand-in keeps its mappings), so sessions never share a drive letter;
//   - the test build's settings (shell/test_profile.h): automation, and on request a proxy for the
//     web views and a certificate they accept for named hosts;
//   - a virtual display of its own (Xvfb, 1280 x 800), so that sessions side by side never see each
//     other's windows.
// The driver's session drives window `main` (the first window the program makes). The driver ends
// its session when a driven page's web process ends, while the program runs on: reattach_driver()
// then gives the session a new driver attached to the running program. A session that is not
// driven starts the program directly instead, so that a test can wait for its exit code.
// The destructor ends the session, the driver (and with it the program), the bus, and removes the
// folder.
//
// Extending it: add what a new check needs to Options (an environment variable for the program, a
// service on the bus) and a helper beside invoke(); each test file makes one session per suite.
//
// Test support. Threads: the test's thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "e2e/child_process.h"
#include "e2e/notification_daemon.h"
#include "e2e/status_notifier_watcher.h"
#include "e2e/webdriver.h"
#include "json/json_value.h"

namespace korvo::e2e {

struct InvokeOutcome {
  bool ok = false;
  // The result, or the error text as a JSON string, as the page holds it (JSON.stringify), so
  // that the members keep the order in which the page received them.
  std::string json;
};

class DesktopSession {
 public:
  struct Options {
    std::string program;  // path of korvo-desktop
    std::string web_proxy_url;
    std::string trusted_cert_pem;
    std::vector<std::string> trusted_hosts;
    bool keyring = false;
    bool status_notifier_watcher = false;
    bool drive_mapping_fails = false;  // the drive stand-in can map no letter
    bool driven = true;                // false: no WebDriver; see wait_for_exit()
    std::vector<std::string> env;      // more "NAME=value" for the program
  };

  static Result<std::unique_ptr<DesktopSession>, std::string> start(Options options);
  ~DesktopSession();

  WebDriver& driver() { return *driver_; }
  NotificationDaemon& notifications() { return *notifications_; }
  StatusNotifierWatcher& tray() { return *watcher_; }
  const std::filesystem::path& local_app_data() const { return local_app_data_; }
  const std::filesystem::path& runtime_dir() const { return runtime_dir_; }
  // The drive folder tree's root, as the program makes it.
  std::filesystem::path drive_root() const { return local_app_data_ / "KorvoChat" / "KorvoDrive"; }
  // What a program that is not driven wrote to its standard error so far.
  std::string program_stderr() const;
  // The exit code of a program that is not driven, once it has ended.
  Result<int, std::string> wait_for_exit(std::chrono::milliseconds timeout);
  const std::string& bus_address() const { return bus_address_; }
  // The program's X display, ":N".
  const std::string& display() const { return display_; }
  // The process that the driver started: the program (or a wrapper that became it).
  Result<pid_t, std::string> program_pid() const;
  // A new driver, attached to the running program through the inspector server that the first
  // driver gave it, with a session of its own: the windows get new handles, and the current one
  // is `main`'s. For after the driver has ended its session.
  Result<void, std::string> reattach_driver();

  // Invokes a command through window.korvoHost from the current page (or frame) and waits for its
  // answer.
  Result<InvokeOutcome, std::string> invoke(std::string_view name,
                                            std::string_view args_json = "{}");
  // Navigates the driven window and waits until the new document has loaded.
  Result<void, std::string> load(std::string_view url);
  // Waits until the driven window's document is `url` and has loaded.
  Result<void, std::string> wait_for_page(std::string_view url, std::chrono::milliseconds timeout);
  // Writes a screenshot of the driven window to `path` (folders made as needed).
  Result<void, std::string> save_screenshot(const std::filesystem::path& path);

 private:
  DesktopSession() = default;
  // WebKitWebDriver on a free port with `arguments` besides, once it answers.
  Result<void, std::string> start_driver(const std::vector<std::string>& arguments,
                                         const std::vector<std::string>& env);

  std::filesystem::path folder_;
  std::string program_path_;
  std::filesystem::path local_app_data_;
  std::filesystem::path runtime_dir_;
  std::string bus_address_;
  std::string display_;
  std::unique_ptr<ChildProcess> display_server_;
  std::unique_ptr<ChildProcess> bus_;
  std::unique_ptr<NotificationDaemon> notifications_;
  std::unique_ptr<StatusNotifierWatcher> watcher_;
  std::unique_ptr<ChildProcess> program_process_;  // when not driven
  std::unique_ptr<ChildProcess> driver_process_;
  std::unique_ptr<ChildProcess> launcher_process_;  // the first driver, once another attached
  std::unique_ptr<WebDriver> driver_;
};

}  // namespace korvo::e2e
