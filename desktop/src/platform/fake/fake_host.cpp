/*
 * Implements the recording fakes. FakeHost owns one HostRecord, and every FakeWindow it hands out
 * points at that same record, so the host and its windows share one mutex and one ordered log.
 * Each window operation goes through apply(), which logs the line and then refuses if the window
 * is closed or a failure is scripted for that Op; only on success does the caller lock again and
 * change the window's flags. Events are logged and stored under the lock, and listeners hear them
 * after it is released. Posted work either runs at once or waits in the record's queue until
 * run_posted() or wait_and_run_posted() drains it on the calling thread.
 */
#include "platform/fake/fake_host.h"

#include <fmt/format.h>

#include <utility>

#include "platform/event_listeners.h"

namespace korvo::platform {
namespace fake_detail {

// What the host and its windows share; one lock guards it all.
struct HostRecord {
  // Non-recursive, so nothing that runs while it is held may call a locking member of the host or
  // of a window.
  std::mutex mutex;
  std::condition_variable posted;
  std::vector<std::string> log;
  std::vector<EmittedEvent> events;
  // The transparent comparator lets find() take a string_view without building a string. The map
  // holds the windows strongly and each window holds this record, which is why the host's
  // destructor clears the map.
  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows;
  // Work posted in Posting::kQueued mode, in posting order; run_posted() drains it whole.
  std::deque<UniqueFunction<void()>> queue;
  std::optional<std::string> create_failure;
  // Set only by the first exit() call.
  std::optional<int> exit_code;
  std::vector<MonitorInfo> monitors;
  std::optional<PhysicalPoint> cursor;
  std::function<void(const std::string&)> log_sink;
  EventListeners listeners;  // locks on its own

  // With `mutex` held.
  void append(std::string line) {
    log.push_back(std::move(line));
    if (log_sink) log_sink(log.back());
  }
};

}  // namespace fake_detail

FakeWindow::FakeWindow(std::string label, std::shared_ptr<fake_detail::HostRecord> record)
    : label_(std::move(label)), record_(std::move(record)) {}

// Logs before checking, so operations refused by a closed window or a scripted failure still
// appear in the log. A closed window answers "window not found" even when a failure is also
// scripted for op. The lock is released on return, so each caller locks again to change state.
Result<void, std::string> FakeWindow::apply(Op op, const std::string& line) {
  std::lock_guard lock(record_->mutex);
  record_->append(line);
  if (closed_) return make_unexpected(std::string("window not found"));
  if (auto failure = failures_.find(op); failure != failures_.end()) {
    return make_unexpected(failure->second);
  }
  return {};
}

Result<void, std::string> FakeWindow::navigate(const std::string& url) {
  // On failure the macro returns early, so url_ keeps its old value.
  KORVO_RETURN_IF_ERROR(apply(Op::kNavigate, fmt::format("navigate {} {}", label_, url)));
  std::lock_guard lock(record_->mutex);
  url_ = url;
  return {};
}

Result<void, std::string> FakeWindow::show() {
  KORVO_RETURN_IF_ERROR(apply(Op::kShow, "show " + label_));
  std::lock_guard lock(record_->mutex);
  visible_ = true;
  return {};
}

Result<void, std::string> FakeWindow::hide() {
  KORVO_RETURN_IF_ERROR(apply(Op::kHide, "hide " + label_));
  std::lock_guard lock(record_->mutex);
  visible_ = false;
  // Hiding also drops focus, so state() does not report a hidden window as focused.
  focused_ = false;
  return {};
}

Result<void, std::string> FakeWindow::unminimize() {
  KORVO_RETURN_IF_ERROR(apply(Op::kUnminimize, "unminimize " + label_));
  std::lock_guard lock(record_->mutex);
  minimized_ = false;
  return {};
}

Result<void, std::string> FakeWindow::set_focus() {
  KORVO_RETURN_IF_ERROR(apply(Op::kSetFocus, "focus " + label_));
  std::lock_guard lock(record_->mutex);
  // Clears focus on every window in the map, this one included, and then sets it here, so at most
  // one open window reports focus.
  for (auto& [label, other] : record_->windows) other->focused_ = false;
  focused_ = true;
  return {};
}

Result<WindowState, std::string> FakeWindow::state() {
  KORVO_RETURN_IF_ERROR(apply(Op::kState, "state " + label_));
  std::lock_guard lock(record_->mutex);
  // Starts from the state given to set_state() and overlays the three live flags. Example:
  // set_state() with visible=false followed by show() reports visible=true.
  WindowState state = state_;
  state.visible = visible_;
  state.minimized = minimized_;
  state.focused = focused_;
  return state;
}

Result<void, std::string> FakeWindow::toggle_maximize() {
  // Shares Op::kToggle with toggle_devtools, so one scripted failure refuses both.
  KORVO_RETURN_IF_ERROR(apply(Op::kToggle, "toggle_maximize " + label_));
  std::lock_guard lock(record_->mutex);
  state_.maximized = !state_.maximized;
  return {};
}

Result<void, std::string> FakeWindow::toggle_devtools() {
  KORVO_RETURN_IF_ERROR(apply(Op::kToggle, "toggle_devtools " + label_));
  std::lock_guard lock(record_->mutex);
  devtools_ = !devtools_;
  return {};
}

void FakeWindow::set_state(WindowState state) {
  std::lock_guard lock(record_->mutex);
  state_ = std::move(state);
}

bool FakeWindow::devtools_open() const {
  std::lock_guard lock(record_->mutex);
  return devtools_;
}

void FakeWindow::set_failure(Op op, std::optional<std::string> text) {
  std::lock_guard lock(record_->mutex);
  // A nullopt text erases the entry, so later calls of that op succeed again.
  if (text) {
    failures_[op] = std::move(*text);
  } else {
    failures_.erase(op);
  }
}

void FakeWindow::set_minimized(bool minimized) {
  std::lock_guard lock(record_->mutex);
  minimized_ = minimized;
}

void FakeWindow::set_visible(bool visible) {
  std::lock_guard lock(record_->mutex);
  visible_ = visible;
}

std::string FakeWindow::url() const {
  std::lock_guard lock(record_->mutex);
  return url_;
}

bool FakeWindow::visible() const {
  std::lock_guard lock(record_->mutex);
  return visible_;
}

bool FakeWindow::minimized() const {
  std::lock_guard lock(record_->mutex);
  return minimized_;
}

bool FakeWindow::focused() const {
  std::lock_guard lock(record_->mutex);
  return focused_;
}

bool FakeWindow::closed() const {
  std::lock_guard lock(record_->mutex);
  return closed_;
}

FakeHost::FakeHost(Posting posting)
    : record_(std::make_shared<fake_detail::HostRecord>()), posting_(posting) {}

FakeHost::~FakeHost() {
  // Windows point back at the record; break the cycle.
  std::lock_guard lock(record_->mutex);
  // Clearing the map breaks the window-to-record ownership cycle. A window handle that a test
  // still holds keeps the record alive.
  record_->windows.clear();
}

std::shared_ptr<Window> FakeHost::find_window(std::string_view label) {
  std::lock_guard lock(record_->mutex);
  auto found = record_->windows.find(label);
  if (found == record_->windows.end()) return nullptr;
  return found->second;
}

Result<std::shared_ptr<Window>, std::string> FakeHost::create_window(const WindowSpec& spec) {
  std::lock_guard lock(record_->mutex);
  // Logged before the checks, so failed builds also appear in the log.
  record_->append(fmt::format("create {} {} \"{}\" {}x{} min {}x{}", spec.label, spec.page,
                              spec.title, spec.width, spec.height, spec.min_width,
                              spec.min_height));
  // A scripted failure is checked before the duplicate-label check.
  if (record_->create_failure) return make_unexpected(*record_->create_failure);
  if (record_->windows.count(spec.label) != 0) {
    return make_unexpected(fmt::format("a window with the label `{}` already exists", spec.label));
  }
  auto window = std::make_shared<FakeWindow>(spec.label, record_);
  // Set through friendship. The new window starts visible, not minimized and not focused, showing
  // spec.page.
  window->url_ = spec.page;
  record_->windows.emplace(spec.label, window);
  return std::shared_ptr<Window>(window);
}

std::vector<std::string> FakeHost::window_labels() {
  std::lock_guard lock(record_->mutex);
  std::vector<std::string> labels;
  // std::map iterates in label order, which gives the label order that HostApp promises.
  for (const auto& [label, window] : record_->windows) labels.push_back(label);
  return labels;
}

std::vector<MonitorInfo> FakeHost::monitors() {
  std::lock_guard lock(record_->mutex);
  return record_->monitors;
}

std::optional<PhysicalPoint> FakeHost::cursor_position() {
  std::lock_guard lock(record_->mutex);
  return record_->cursor;
}

void FakeHost::set_monitors(std::vector<MonitorInfo> monitors) {
  std::lock_guard lock(record_->mutex);
  record_->monitors = std::move(monitors);
}

void FakeHost::set_cursor(std::optional<PhysicalPoint> cursor) {
  std::lock_guard lock(record_->mutex);
  record_->cursor = cursor;
}

void FakeHost::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
  {
    std::lock_guard lock(record_->mutex);
    record_->append(fmt::format("emit_to {} {} {}", label, event, payload_json));
    // The label is logged but not kept in the record, and the listeners hear the event whatever
    // the label.
    record_->events.push_back(EmittedEvent{std::string(event), payload_json});
  }
  // Called outside the host lock, so a listener may call back into the fake without deadlocking on
  // the mutex.
  record_->listeners.heard(event, payload_json);
}

void FakeHost::emit(std::string_view event, std::string payload_json) {
  {
    std::lock_guard lock(record_->mutex);
    record_->append(fmt::format("emit {} {}", event, payload_json));
    record_->events.push_back(EmittedEvent{std::string(event), payload_json});
  }
  record_->listeners.heard(event, payload_json);
}

HostApp::ListenerId FakeHost::listen(std::string_view event,
                                     std::function<void(const std::string& payload_json)> handler) {
  return record_->listeners.add(event, std::move(handler));
}

void FakeHost::unlisten(ListenerId id) { record_->listeners.remove(id); }

void FakeHost::post_to_ui(UniqueFunction<void()> work) {
  // Inline mode runs the work on the posting thread, with no lock held.
  if (posting_ == Posting::kInline) {
    work();
    return;
  }
  {
    std::lock_guard lock(record_->mutex);
    record_->queue.push_back(std::move(work));
  }
  // Notifies after the lock is released, so the woken waiter can take the lock at once.
  record_->posted.notify_all();
}

void FakeHost::exit(int code) {
  std::lock_guard lock(record_->mutex);
  record_->append(fmt::format("exit {}", code));
  // Keeps the first code: exit(0) followed by exit(3) leaves 0.
  if (!record_->exit_code) record_->exit_code = code;
}

std::shared_ptr<FakeWindow> FakeHost::add_window(const std::string& label) {
  // Built before locking. operator[] replaces any window with the same label without marking it
  // closed, and nothing is logged.
  auto window = std::make_shared<FakeWindow>(label, record_);
  std::lock_guard lock(record_->mutex);
  record_->windows[label] = window;
  return window;
}

void FakeHost::close_window(const std::string& label) {
  std::lock_guard lock(record_->mutex);
  auto found = record_->windows.find(label);
  if (found == record_->windows.end()) return;
  // Marks the window closed and hidden before erasing it, so handles held elsewhere fail with
  // "window not found" and report not visible. An unknown label does nothing.
  found->second->closed_ = true;
  found->second->visible_ = false;
  record_->windows.erase(found);
}

std::shared_ptr<FakeWindow> FakeHost::window(const std::string& label) {
  std::lock_guard lock(record_->mutex);
  auto found = record_->windows.find(label);
  return found == record_->windows.end() ? nullptr : found->second;
}

void FakeHost::set_create_failure(std::optional<std::string> text) {
  std::lock_guard lock(record_->mutex);
  record_->create_failure = std::move(text);
}

std::size_t FakeHost::run_posted() {
  // Swaps the queue out under the lock and runs the batch unlocked, so the work may post more.
  // Anything posted during the run waits for the next call.
  std::deque<UniqueFunction<void()>> batch;
  {
    std::lock_guard lock(record_->mutex);
    batch.swap(record_->queue);
  }
  for (auto& work : batch) work();
  return batch.size();
}

std::size_t FakeHost::wait_and_run_posted(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(record_->mutex);
    // The predicate covers work posted before the wait began and guards against spurious wakeups.
    // On a timeout with an empty queue, run_posted() returns 0.
    record_->posted.wait_for(lock, timeout, [this] { return !record_->queue.empty(); });
  }
  return run_posted();
}

void FakeHost::set_log_sink(std::function<void(const std::string& line)> sink) {
  std::lock_guard lock(record_->mutex);
  record_->log_sink = std::move(sink);
}

std::vector<std::string> FakeHost::log() const {
  std::lock_guard lock(record_->mutex);
  // Returned as a copy taken under the lock, so other threads may keep appending while the caller
  // reads it.
  return record_->log;
}

std::vector<EmittedEvent> FakeHost::events() const {
  std::lock_guard lock(record_->mutex);
  return record_->events;
}

std::optional<int> FakeHost::exit_code() const {
  std::lock_guard lock(record_->mutex);
  return record_->exit_code;
}

}  // namespace korvo::platform
