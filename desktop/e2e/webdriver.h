// WebDriver: a small client of the W3C WebDriver protocol, enough to drive the program's windows
// through WebKitWebDriver.
//
// Every member sends one request to the driver and returns the answer's "value", or the driver's
// error ("{error}: {message}"). Scripts run in the page's own world, as the page's scripts do.
//
// Test support. Threads: one at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "json/json_value.h"

namespace korvo::e2e {

class WebDriver {
 public:
  using Reply = Result<json::JsonValue, std::string>;

  explicit WebDriver(std::uint16_t port) : port_(port) {}

  // Starts a session whose browser is `binary`, started with `args` (a JSON array text).
  Result<void, std::string> new_session(const std::string& binary, const std::string& args_json);
  Result<void, std::string> delete_session();
  bool has_session() const { return !session_.empty(); }

  // The driver's /status; succeeds once it is ready.
  Reply status();
  Reply navigate(std::string_view url);
  Reply current_url();
  Reply title();
  Reply window_rect();
  // Runs `script` with `args_json` (a JSON array text) as `arguments`; an asynchronous script ends
  // by calling its last argument.
  Reply execute(std::string_view script, std::string_view args_json = "[]");
  Reply execute_async(std::string_view script, std::string_view args_json = "[]");
  // The handles of every window (web view) that the session can drive, and the switch to one.
  Reply window_handles();
  Reply window_handle();
  Reply switch_to_window(std::string_view handle);
  // Into the frame with this index of the current document, or back to the top ("null").
  Reply switch_to_frame(std::string_view id_json);
  Reply alert_text();
  Reply accept_alert();
  // The current window as a PNG image.
  Result<Bytes, std::string> screenshot();

  Reply request(std::string_view method, std::string_view path, std::string_view body = "");

 private:
  std::uint16_t port_;
  std::string session_;
};

}  // namespace korvo::e2e
