// HostApp and Window: the web-view application as the commands and the shell see it.
//
// Windows are found by their label (an exact, case-sensitive byte string) and show either an
// embedded page of the application or a remote address. Events go to the pages that may hear
// them (platform/desktop_host.h). Work from other threads reaches the UI thread through
// post_to_ui(), the one way back onto it.
//
// Threads: find_window(), create_window(), window_labels(), monitors(), cursor_position() and every
// Window member must be called on the UI thread (the thread that runs the event loop), where they
// take effect before they return. emit(), emit_to(), post_to_ui(), exit(), listen() and unlisten()
// may be called from any thread.
// Ownership: the host owns its windows; a Window handle may be kept, but the user may close the
// window meanwhile, after which its operations fail and find_window() no longer finds it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/task_function.h"

namespace korvo::platform {

// A window built at run time, showing an embedded page of the application.
struct WindowSpec {
  std::string label;
  std::string page;  // the embedded page's name, e.g. "control-center.html"
  std::string title;
  int width = 0;  // inner size in logical pixels
  int height = 0;
  int min_width = 0;  // minimum inner size; 0 leaves it to the host
  int min_height = 0;
};

// Positions and sizes in physical pixels of the screen.
struct PhysicalPoint {
  int x = 0;
  int y = 0;
  bool operator==(const PhysicalPoint&) const = default;
};
struct PhysicalSize {
  int width = 0;
  int height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct MonitorInfo {
  std::string name;  // the connector's or model's name; may be empty
  PhysicalPoint position;
  PhysicalSize size;
  PhysicalPoint work_position;  // the part that panels leave free
  PhysicalSize work_size;
  double scale_factor = 1;
};

// What a window is now, as a page may ask about it.
struct WindowState {
  std::string title;
  PhysicalPoint inner_position;  // of the content, on the screen
  PhysicalSize inner_size;
  PhysicalPoint outer_position;  // of the frame, decorations included
  PhysicalSize outer_size;
  double scale_factor = 1;
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool resizable = true;
  bool decorated = true;
  bool always_on_top = false;
  bool closable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool enabled = true;
  bool dark_theme = false;
  std::optional<MonitorInfo> monitor;  // the one that shows most of the window
};

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  // Loads an absolute address in the window's web view.
  virtual Result<void, std::string> navigate(const std::string& url) = 0;
  virtual Result<void, std::string> show() = 0;
  virtual Result<void, std::string> hide() = 0;
  // Restores the window when it is minimized.
  virtual Result<void, std::string> unminimize() = 0;
  // Gives the window the input focus.
  virtual Result<void, std::string> set_focus() = 0;

  virtual Result<WindowState, std::string> state() = 0;
  // Maximizes the window, or restores it when it is maximized.
  virtual Result<void, std::string> toggle_maximize() = 0;
  // Opens the web view's developer tools, or closes them when they are open.
  virtual Result<void, std::string> toggle_devtools() = 0;
};

class HostApp {
 public:
  virtual ~HostApp() = default;

  // The window with exactly this label, or null.
  virtual std::shared_ptr<Window> find_window(std::string_view label) = 0;
  // Builds a new window with its page loading; fails with the host's error text.
  virtual Result<std::shared_ptr<Window>, std::string> create_window(const WindowSpec& spec) = 0;
  // The labels of the open windows, in label order.
  virtual std::vector<std::string> window_labels() = 0;
  // The screens, the primary one first; empty when the display tells none.
  virtual std::vector<MonitorInfo> monitors() = 0;
  // The pointer's position on the screen, when the display tells it.
  virtual std::optional<PhysicalPoint> cursor_position() = 0;

  // Sends an event to the page of every window that may hear it, then to the host's own
  // listeners: its name and a compact JSON payload. Fire and forget: a page that cannot take it
  // misses it, and the caller is not told. A name that breaks the event-name rule
  // (platform/event_name.h) is not sent.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // The same, to the pages of the window `label` only (and the host's own listeners).
  virtual void emit_to(std::string_view label, std::string_view event,
                       std::string payload_json) = 0;
  // Calls `handler` on the UI thread with the payload of every later event of this name; the id
  // stops it. A handler may call back into the host.
  using ListenerId = std::uint64_t;
  virtual ListenerId listen(std::string_view event,
                            std::function<void(const std::string& payload_json)> handler) = 0;
  virtual void unlisten(ListenerId id) = 0;
  // Runs `work` on the UI thread later, in the order posted.
  virtual void post_to_ui(UniqueFunction<void()> work) = 0;
  // Asks the event loop to end the process with `code`.
  virtual void exit(int code) = 0;
};

}  // namespace korvo::platform
