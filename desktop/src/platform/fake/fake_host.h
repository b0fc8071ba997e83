// FakeHost and FakeWindow: a HostApp for tests that records what is asked of it.
//
// Every window operation, window build, event and exit request is appended to one log of plain
// lines ("navigate main https://chat.example/", "emit korvo-upload-progress {...}"), and events
// are also kept as records; the host's own listeners hear them on the emitting thread. A log sink,
// when set, is handed each line as it is appended. A test can
// make an operation fail, close a window, or set a window minimized. Posted work runs at once on
// the posting thread (Posting::kInline) or waits in a queue until the test runs it
// (Posting::kQueued).
//
// Threads: every member may be called from any thread. Posted work runs without the fake's lock
// held, so it may call back into the fake.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_app.h"

namespace korvo::platform {

struct EmittedEvent {
  std::string name;
  std::string payload_json;
  bool operator==(const EmittedEvent&) const = default;
};

namespace fake_detail {
struct HostRecord;
}

class FakeWindow final : public Window {
 public:
  enum class Op { kNavigate, kShow, kHide, kUnminimize, kSetFocus, kState, kToggle };

  FakeWindow(std::string label, std::shared_ptr<fake_detail::HostRecord> record);

  const std::string& label() const override { return label_; }
  Result<void, std::string> navigate(const std::string& url) override;
  Result<void, std::string> show() override;
  Result<void, std::string> hide() override;
  Result<void, std::string> unminimize() override;
  Result<void, std::string> set_focus() override;
  // The state set with set_state(), with the visible, minimized and focused flags as they are now.
  Result<WindowState, std::string> state() override;
  Result<void, std::string> toggle_maximize() override;
  Result<void, std::string> toggle_devtools() override;

  void set_state(WindowState state);
  bool devtools_open() const;

  // Makes every later `op` fail with `text` (nullopt: succeed again).
  void set_failure(Op op, std::optional<std::string> text);
  void set_minimized(bool minimized);
  void set_visible(bool visible);

  std::string url() const;
  bool visible() const;
  bool minimized() const;
  bool focused() const;
  bool closed() const;

 private:
  friend class FakeHost;
  Result<void, std::string> apply(Op op, const std::string& line);

  const std::string label_;
  std::shared_ptr<fake_detail::HostRecord> record_;
  std::map<Op, std::string> failures_;  // guarded by record_->mutex
  std::string url_;
  bool visible_ = true;
  bool minimized_ = false;
  bool focused_ = false;
  bool closed_ = false;
  WindowState state_;
  bool devtools_ = false;
};

class FakeHost final : public HostApp {
 public:
  enum class Posting { kInline, kQueued };

  explicit FakeHost(Posting posting = Posting::kInline);
  ~FakeHost() override;

  // HostApp
  std::shared_ptr<Window> find_window(std::string_view label) override;
  Result<std::shared_ptr<Window>, std::string> create_window(const WindowSpec& spec) override;
  std::vector<std::string> window_labels() override;
  std::vector<MonitorInfo> monitors() override;
  std::optional<PhysicalPoint> cursor_position() override;
  void emit(std::string_view event, std::string payload_json) override;
  void emit_to(std::string_view label, std::string_view event, std::string payload_json) override;
  void post_to_ui(UniqueFunction<void()> work) override;
  void exit(int code) override;
  ListenerId listen(std::string_view event,
                    std::function<void(const std::string& payload_json)> handler) override;
  void unlisten(ListenerId id) override;

  // Opens a window (shown, not minimized, no page) as the host does at start-up; not logged.
  std::shared_ptr<FakeWindow> add_window(const std::string& label);
  // Closes a window as the user would: it is no longer found and its operations fail.
  void close_window(const std::string& label);
  // The window with this label as a FakeWindow, or null.
  std::shared_ptr<FakeWindow> window(const std::string& label);
  // Makes create_window fail with `text` (nullopt: succeed again).
  void set_create_failure(std::optional<std::string> text);
  void set_monitors(std::vector<MonitorInfo> monitors);
  void set_cursor(std::optional<PhysicalPoint> cursor);

  // Runs the work queued so far (Posting::kQueued) on the calling thread; returns how many ran.
  std::size_t run_posted();
  // Waits until work is queued, then runs it; returns how many ran (0 after `timeout`).
  std::size_t wait_and_run_posted(std::chrono::milliseconds timeout);

  // Hands every line appended from now on to `sink` (nothing: stop), on the thread that asked
  // for it, in the log's order: the fake's lock is held meanwhile, so `sink` must not call it.
  void set_log_sink(std::function<void(const std::string& line)> sink);

  std::vector<std::string> log() const;
  std::vector<EmittedEvent> events() const;
  std::optional<int> exit_code() const;

 private:
  std::shared_ptr<fake_detail::HostRecord> record_;
  const Posting posting_;
};

}  // namespace korvo::platform
