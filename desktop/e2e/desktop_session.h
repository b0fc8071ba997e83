// DesktopSession: the real program running as a user would run it, for end-to-end tests.
//
// start() gives the program a desktop of its own, then starts it under WebKitWebDriver:
//   - a private D-Bus session (so tests running side by side never share bus names), with a
//     notification service on it (NotificationDaemon) and, on request, an unlocked keyring;
//   - a fresh local application data folder (LOCALAPPDATA);
//   - the test build's settings (shell/test_profile.h): automation, and on request a proxy for the
//     web views and a certificate they accept for named hosts;
//   - the display of the test's own session (scripts/with-session gives one).
// The driver's session drives window `main` (the first window the program makes). The destructor
// ends the session, the driver (and with it the program), the bus, and removes the folder.
//
// Extending it: add what a new check needs to Options (an environment variable for the program, a
// service on the bus) and a helper beside invoke(); each test file makes one session per suite.
//
// Test support. Threads: the test's thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "e2e/child_process.h"
#include "e2e/notification_daemon.h"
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
    std::vector<std::string> env;  // more "NAME=value" for the program
  };

  static Result<std::unique_ptr<DesktopSession>, std::string> start(Options options);
  ~DesktopSession();

  WebDriver& driver() { return *driver_; }
  NotificationDaemon& notifications() { return *notifications_; }
  const std::filesystem::path& local_app_data() const { return local_app_data_; }
  const std::string& bus_address() const { return bus_address_; }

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

  std::filesystem::path folder_;
  std::filesystem::path local_app_data_;
  std::string bus_address_;
  std::unique_ptr<ChildProcess> bus_;
  std::unique_ptr<NotificationDaemon> notifications_;
  std::unique_ptr<ChildProcess> driver_process_;
  std::unique_ptr<WebDriver> driver_;
};

}  // namespace korvo::e2e
