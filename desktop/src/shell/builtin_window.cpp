// The `window` and `webview` groups of the built-in commands (builtin_groups.h): what a page may
// ask about the windows and screens, and the two toggles. Positions and sizes are in physical
// pixels. Every body runs on the UI thread, where the host answers at once.
#include <fmt/format.h>

#include "json/json_writer.h"
#include "shell/builtin_groups.h"

namespace korvo::shell {
namespace {

using platform::MonitorInfo;
using platform::PhysicalPoint;
using platform::PhysicalSize;
using platform::WindowState;

// Coordinates are written as 64-bit integers.
void write_point(json::JsonWriter& out, const PhysicalPoint& point) {
  out.begin_object().key("x").i64(point.x).key("y").i64(point.y).end_object();
}

void write_size(json::JsonWriter& out, const PhysicalSize& size) {
  out.begin_object().key("width").i64(size.width).key("height").i64(size.height).end_object();
}

// An absent monitor is written as JSON null. Otherwise the object holds name, size, position, a
// workArea object with its own position and size, and scaleFactor.
void write_monitor(json::JsonWriter& out, const std::optional<MonitorInfo>& monitor) {
  if (!monitor) {
    out.null();
    return;
  }
  out.begin_object().key("name").string(monitor->name).key("size");
  write_size(out, monitor->size);
  out.key("position");
  write_point(out, monitor->position);
  out.key("workArea").begin_object().key("position");
  write_point(out, monitor->work_position);
  out.key("size");
  write_size(out, monitor->work_size);
  // The scale factor goes out raw, as fmt formats a double; 1.5 is written as 1.5 and 2.0 as 2.
  out.end_object().key("scaleFactor").raw(fmt::format("{}", monitor->scale_factor)).end_object();
}

// The label is the `label` argument or the calling page's window, and an unknown label fails with
// the label in the message.
Result<std::shared_ptr<platform::Window>, std::string> target_window(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(const std::string label, target_window_label(call));
  std::shared_ptr<platform::Window> window = call.host().find_window(label);
  if (!window) return make_unexpected(fmt::format("window `{}` not found", label));
  return window;
}

Result<WindowState, std::string> target_state(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(const std::shared_ptr<platform::Window> window, target_window(call));
  // The state is read once per call, and each query writes one of its members.
  return window->state();
}

// One body per query of the state: the member it answers, written as JSON.
template <auto Write>
app::CommandResult state_query(app::CommandCall& call) {
  // An unknown window fails before Write runs, so every query built on state_query reports the
  // same "not found" error.
  KORVO_ASSIGN_OR_RETURN(const WindowState state, target_state(call));
  json::JsonWriter out;
  Write(out, state);
  return app::JsonText{out.take()};
}

// A pointer-to-member template argument gives one body per flag, with no per-flag function written
// out.
template <bool WindowState::*Flag>
void write_flag(json::JsonWriter& out, const WindowState& state) {
  out.boolean(state.*Flag);
}
template <PhysicalPoint WindowState::*Point>
void write_point_of(json::JsonWriter& out, const WindowState& state) {
  write_point(out, state.*Point);
}
template <PhysicalSize WindowState::*Size>
void write_size_of(json::JsonWriter& out, const WindowState& state) {
  write_size(out, state.*Size);
}
void write_title(json::JsonWriter& out, const WindowState& state) { out.string(state.title); }
void write_scale(json::JsonWriter& out, const WindowState& state) {
  out.raw(fmt::format("{}", state.scale_factor));
}
void write_theme(json::JsonWriter& out, const WindowState& state) {
  out.string(state.dark_theme ? "dark" : "light");
}
void write_current_monitor(json::JsonWriter& out, const WindowState& state) {
  write_monitor(out, state.monitor);
}
// The web view fills its window: at the window's content origin, of its inner size.
void write_webview_position(json::JsonWriter& out, const WindowState&) {
  // The state is ignored and the answer is always {x: 0, y: 0}. The window is still looked up
  // first through state_query, so an unknown label still fails.
  write_point(out, PhysicalPoint{0, 0});
}

app::CommandResult available_monitors(app::CommandCall& call) {
  json::JsonWriter out;
  out.begin_array();
  // Monitors are written in the order the host lists them; with none, the answer is [].
  for (const MonitorInfo& monitor : call.host().monitors()) write_monitor(out, monitor);
  return app::JsonText{out.end_array().take()};
}

app::CommandResult primary_monitor(app::CommandCall& call) {
  const std::vector<MonitorInfo> monitors = call.host().monitors();
  json::JsonWriter out;
  // The host's first monitor is answered as the primary one, and an empty list answers null.
  write_monitor(out, monitors.empty() ? std::nullopt : std::optional(monitors.front()));
  return app::JsonText{out.take()};
}

// `x`, `y`: the screen that holds the point, or null.
app::CommandResult monitor_from_point(app::CommandCall& call) {
  // Both coordinates must fit in 32-bit integers.
  KORVO_ASSIGN_OR_RETURN(const std::int64_t x, required_integer(call, "x", INT32_MIN, INT32_MAX));
  KORVO_ASSIGN_OR_RETURN(const std::int64_t y, required_integer(call, "y", INT32_MIN, INT32_MAX));
  std::optional<MonitorInfo> found;
  for (const MonitorInfo& monitor : call.host().monitors()) {
    // Each rectangle is half-open: left and top edges are inside, right and bottom edges are not.
    // The sums are widened to 64 bits so they cannot overflow. For a monitor at x 0 with width
    // 1920, x 1919 matches and x 1920 does not. The first match in host order wins.
    if (x >= monitor.position.x && x < std::int64_t{monitor.position.x} + monitor.size.width &&
        y >= monitor.position.y && y < std::int64_t{monitor.position.y} + monitor.size.height) {
      found = monitor;
      break;
    }
  }
  json::JsonWriter out;
  write_monitor(out, found);
  return app::JsonText{out.take()};
}

app::CommandResult cursor_position(app::CommandCall& call) {
  const std::optional<PhysicalPoint> point = call.host().cursor_position();
  // An unknown pointer position is an error, not a null answer.
  if (!point) return make_unexpected(std::string("the pointer's position is unknown"));
  json::JsonWriter out;
  write_point(out, *point);
  return app::JsonText{out.take()};
}

app::CommandResult get_all_windows(app::CommandCall& call) {
  json::JsonWriter out;
  out.begin_array();
  for (const std::string& label : call.host().window_labels()) out.string(label);
  return app::JsonText{out.end_array().take()};
}

app::CommandResult get_all_webviews(app::CommandCall& call) {
  json::JsonWriter out;
  out.begin_array();
  // With one web view per window, each label serves as both `windowLabel` and `label`.
  for (const std::string& label : call.host().window_labels()) {
    out.begin_object().key("windowLabel").string(label).key("label").string(label).end_object();
  }
  return app::JsonText{out.end_array().take()};
}

app::CommandResult toggle_maximize(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(const std::shared_ptr<platform::Window> window, target_window(call));
  // Errors from the toggle pass through, and success answers null.
  KORVO_RETURN_IF_ERROR(window->toggle_maximize());
  return app::null_json();
}

app::CommandResult toggle_devtools(app::CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(const std::shared_ptr<platform::Window> window, target_window(call));
  KORVO_RETURN_IF_ERROR(window->toggle_devtools());
  return app::null_json();
}

}  // namespace

std::span<const BuiltinBody> window_builtins() {
  using app::CommandMode;
  constexpr CommandMode kSync = CommandMode::kSync;
  // Every window body runs sync; the names are in alphabetical order.
  static constexpr BuiltinBody kBodies[] = {
      {"available_monitors", kSync, &available_monitors},
      {"current_monitor", kSync, &state_query<&write_current_monitor>},
      {"cursor_position", kSync, &cursor_position},
      {"get_all_windows", kSync, &get_all_windows},
      {"inner_position", kSync, &state_query<&write_point_of<&WindowState::inner_position>>},
      {"inner_size", kSync, &state_query<&write_size_of<&WindowState::inner_size>>},
      {"internal_toggle_maximize", kSync, &toggle_maximize},
      {"is_always_on_top", kSync, &state_query<&write_flag<&WindowState::always_on_top>>},
      {"is_closable", kSync, &state_query<&write_flag<&WindowState::closable>>},
      {"is_decorated", kSync, &state_query<&write_flag<&WindowState::decorated>>},
      {"is_enabled", kSync, &state_query<&write_flag<&WindowState::enabled>>},
      {"is_focused", kSync, &state_query<&write_flag<&WindowState::focused>>},
      {"is_fullscreen", kSync, &state_query<&write_flag<&WindowState::fullscreen>>},
      {"is_maximizable", kSync, &state_query<&write_flag<&WindowState::maximizable>>},
      {"is_maximized", kSync, &state_query<&write_flag<&WindowState::maximized>>},
      {"is_minimizable", kSync, &state_query<&write_flag<&WindowState::minimizable>>},
      {"is_minimized", kSync, &state_query<&write_flag<&WindowState::minimized>>},
      {"is_resizable", kSync, &state_query<&write_flag<&WindowState::resizable>>},
      {"is_visible", kSync, &state_query<&write_flag<&WindowState::visible>>},
      {"monitor_from_point", kSync, &monitor_from_point},
      {"outer_position", kSync, &state_query<&write_point_of<&WindowState::outer_position>>},
      {"outer_size", kSync, &state_query<&write_size_of<&WindowState::outer_size>>},
      {"primary_monitor", kSync, &primary_monitor},
      {"scale_factor", kSync, &state_query<&write_scale>},
      {"theme", kSync, &state_query<&write_theme>},
      {"title", kSync, &state_query<&write_title>},
  };
  return kBodies;
}

std::span<const BuiltinBody> webview_builtins() {
  using app::CommandMode;
  constexpr CommandMode kSync = CommandMode::kSync;
  static constexpr BuiltinBody kBodies[] = {
      {"get_all_webviews", kSync, &get_all_webviews},
      {"internal_toggle_devtools", kSync, &toggle_devtools},
      {"webview_position", kSync, &state_query<&write_webview_position>},
      {"webview_size", kSync, &state_query<&write_size_of<&WindowState::inner_size>>},
  };
  return kBodies;
}

}  // namespace korvo::shell
