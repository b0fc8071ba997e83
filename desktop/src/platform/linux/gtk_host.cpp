// The desktop host on GTK 3 and WebKitGTK 4.1 (see platform/desktop_host.h for what it promises,
// platform/host_app.h for what commands see of it).
//
// One web context serves every window: the shared data folder, the local pages' scheme (secure,
// and local, so that pages of other origins can neither load nor embed them) and, in test builds,
// automation. Each window has its own web view and its own script-message handler, so a call always
// knows its window; the frame that made it is told by the bridge script (page_interface_script.h).
// An event goes to a window's page only when the shell's rule allows the address the window shows
// as the event is delivered, and the bridge script there hands it on only to a document on that
// address's origin. A window whose web process has ended loads its own page again.
//
// The host lives for the rest of the process once made: work posted from other threads may still
// arrive after the loop has ended.
#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <csignal>
#include <deque>
#include <map>
#include <memory>
#include <utility>

#include "platform/desktop_host.h"
#include "platform/event_listeners.h"
#include "platform/event_name.h"
#include "platform/linux/gtk_dialogs.h"
#include "platform/linux/jsc_text.h"
#include "platform/linux/local_scheme.h"
#include "platform/linux/page_interface_script.h"

namespace korvo::platform {
namespace {

using linux_host::kBridgeHandler;
using linux_host::kBridgeWorld;
using linux_host::kWindowLabelKey;

// Declared ahead because GtkHostWindow holds a reference to the host, and its method bodies call
// the host's members.
class GtkHost;

// Copies and frees the GError, using "unknown error" when none was given.
std::string take_error(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

// True on the thread that owns GLib's default main context, the one running gtk_main; outside the
// loop no thread owns it, so this is false everywhere.
bool on_ui_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

// One host window: a GTK toplevel holding one WebKit view with its own user content manager. A
// caller may keep the shared_ptr after the toplevel is destroyed, so each public method first
// checks open() and answers the closed error.
class GtkHostWindow final : public Window {
 public:
  GtkHostWindow(GtkHost& host, std::string label) : host_(host), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  Result<void, std::string> navigate(const std::string& url) override;
  Result<void, std::string> show() override;
  Result<void, std::string> hide() override;
  Result<void, std::string> unminimize() override;
  Result<void, std::string> set_focus() override;
  Result<WindowState, std::string> state() override;
  Result<void, std::string> toggle_maximize() override;
  Result<void, std::string> toggle_devtools() override;

  // Builds the window and its web view and starts loading `url`, the window's own page.
  void build(const WindowSpec& spec, const std::string& url, WebKitWebContext* context,
             const HostTestSettings& test);
  WebKitWebView* view() const { return view_; }
  // window_ is cleared in on_destroy, so this check is the one every public method makes before
  // touching GTK.
  bool open() const { return window_ != nullptr; }
  // The address the window shows now; empty when it shows none.
  std::string address() const;

 private:
  // The GTK and WebKit handlers receive this object as user data; the view and content manager
  // handlers are disconnected in on_destroy.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  Result<void, std::string> closed_error() const;
  // Whether the page may be loaded again now, counting this time, under the reload limit.
  bool reload_allowed();

  // The host is never deleted, so this reference stays valid for any window.
  GtkHost& host_;
  const std::string label_;
  std::string own_page_;         // the address the window was built with
  GtkWidget* window_ = nullptr;  // null once destroyed
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  // The times of recent reloads after a web-process end, oldest first; reload_allowed drops
  // entries older than kPageReloadPeriod before counting.
  std::deque<std::chrono::steady_clock::time_point> reloads_;  // within the last period
};

// Owns the shared web context and the window map, runs the GTK main loop, and relays window
// events, page calls and emitted events to the hooks and listeners. emit, emit_to and exit only
// post work through post_to_ui; the other members touch windows_ directly, with no lock.
class GtkHost final : public HostApp {
 public:
  GtkHost(HostSettings settings, HostHooks hooks)
      : settings_(std::move(settings)), hooks_(std::move(hooks)) {}

  // Initialises GTK, builds the web context, runs the start hook and then the loop, and returns
  // the exit code or the reason the loop ended early.
  Result<int, std::string> run();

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

  // From the windows, on the UI thread.
  void window_event(WindowEvent& event);
  void window_destroyed(const std::string& label);
  void page_call(PageCall call, PageReply reply);
  WebKitWebView* automation_view();
  // Ends the web process of the first window (the test build's signal).
  void end_first_web_process();

 private:
  Result<void, std::string> build_context();
  void ready();
  void quit(int code);
  // To the pages of every window, or of the window `only` when it is given, that may hear it.
  void deliver_event(const std::string& event, const std::string& payload_json,
                     const std::optional<std::string>& only);
  bool page_hears_events(const std::string& label, const std::string& address) const;

  HostSettings settings_;
  HostHooks hooks_;
  WebKitWebContext* context_ = nullptr;
  // Keyed by label; std::less<> lets find_window look up a string_view without building a string.
  // A window leaves the map when its toplevel is destroyed.
  std::map<std::string, std::shared_ptr<GtkHostWindow>, std::less<>> windows_;
  // Set only by ready() when a window or setup fails; run() then returns it instead of exit_code_.
  std::optional<std::string> failure_;  // why the loop ended early, if it did
  int exit_code_ = 0;
  // quitting_ makes quit act once, so the first code wins; in_loop_ tells quit whether there is a
  // running gtk_main to stop.
  bool quitting_ = false;
  bool in_loop_ = false;

  EventListeners listeners_;
};

// ---- the reply to one page call ----

// The page's pending promise, held by WebKit. It is answered and released on the UI thread.
struct PendingReply {
  // Both are held by a reference taken in make_page_reply and dropped in the destructor.
  WebKitScriptMessageReply* reply;
  JSCContext* context;

  // WebKit objects are released here, so the deleter in make_page_reply makes sure this runs on
  // the UI thread.
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }

  // The answer as data: {ok, json}, json being the result's JSON text or the error as a JSON
  // string. Nothing of it is ever run as script.
  void answer(bool ok, const std::string& json) {
    // The values are built in the context the message came from, so the answer goes back to the
    // world that made the call.
    JSCValue* value = jsc_value_new_object(context, nullptr, nullptr);
    JSCValue* ok_value = jsc_value_new_boolean(context, ok);
    JSCValue* json_value = jsc_value_new_string(context, json.c_str());
    jsc_value_object_set_property(value, "ok", ok_value);
    jsc_value_object_set_property(value, "json", json_value);
    // This resolves the page's pending promise; the three local references are then dropped.
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(json_value);
    g_object_unref(ok_value);
    g_object_unref(value);
  }
};

// Wraps WebKit's reply so that any thread can answer: the lambda answers at once on the UI thread
// and otherwise posts the answer there, and the shared PendingReply is freed on the UI thread
// wherever its last copy is dropped. Capturing host by reference relies on the host never being
// deleted.
PageReply make_page_reply(HostApp& host, WebKitScriptMessageReply* reply, JSCContext* context) {
  // These extra references keep the reply and its context alive after on_bridge_message returns,
  // until PendingReply's destructor drops them.
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  // Released on the UI thread, wherever the last holder lets go.
  std::shared_ptr<PendingReply> pending(new PendingReply{reply, context},
                                        [&host](PendingReply* held) {
                                          if (on_ui_thread()) {
                                            delete held;
                                          } else {
                                            host.post_to_ui([held] { delete held; });
                                          }
                                        });
  // mutable, so that pending can be moved into the posted task instead of copied.
  return PageReply([&host, pending](bool ok, std::string json) mutable {
    if (on_ui_thread()) {
      pending->answer(ok, json);
      return;
    }
    host.post_to_ui(
        [pending = std::move(pending), ok, json = std::move(json)] { pending->answer(ok, json); });
  });
}

// ---- GtkHostWindow ----

Result<void, std::string> GtkHostWindow::closed_error() const {
  return make_unexpected(fmt::format("window `{}` is closed", label_));
}

std::string GtkHostWindow::address() const {
  // No view (after destroy) or no loaded page gives an empty address, which page_hears_events
  // treats as not listening.
  const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  return uri != nullptr ? uri : "";
}

Result<void, std::string> GtkHostWindow::navigate(const std::string& url) {
  if (!open()) return closed_error();
  // Any URL loads; whether the new page hears events is decided per address, each time an event is
  // delivered.
  webkit_web_view_load_uri(view_, url.c_str());
  return {};
}

Result<void, std::string> GtkHostWindow::show() {
  if (!open()) return closed_error();
  gtk_widget_show(window_);
  return {};
}

Result<void, std::string> GtkHostWindow::hide() {
  if (!open()) return closed_error();
  gtk_widget_hide(window_);
  return {};
}

Result<void, std::string> GtkHostWindow::unminimize() {
  if (!open()) return closed_error();
  gtk_window_deiconify(GTK_WINDOW(window_));
  return {};
}

Result<void, std::string> GtkHostWindow::set_focus() {
  if (!open()) return closed_error();
  gtk_window_present(GTK_WINDOW(window_));
  return {};
}

// Monitor geometry comes in logical pixels and is multiplied by the integer scale to give physical
// pixels: a 1920x1080 area at scale 2 becomes 3840x2160.
MonitorInfo monitor_info(GdkMonitor* monitor) {
  MonitorInfo info;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  info.position = {area.x * scale, area.y * scale};
  info.size = {area.width * scale, area.height * scale};
  gdk_monitor_get_workarea(monitor, &area);
  info.work_position = {area.x * scale, area.y * scale};
  info.work_size = {area.width * scale, area.height * scale};
  info.scale_factor = scale;
  // A monitor with no model name gets an empty name.
  const char* model = gdk_monitor_get_model(monitor);
  info.name = model != nullptr ? model : "";
  return info;
}

// Whether the desktop's GTK theme is a dark one: asked for by the setting, or named so.
bool dark_theme() {
  // When there are no default settings, the theme counts as light.
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  // A theme named like "Adwaita-dark" counts as dark even when the preference is off; the suffix
  // test is case-sensitive.
  const bool dark_name = name != nullptr && g_str_has_suffix(name, "-dark");
  g_free(name);
  return prefer_dark || dark_name;
}

// Reports the window in physical pixels. Size and position start from GTK's own figures; once a
// GDK window exists, its origin and frame extents replace them, so the outer values include the
// decorations.
Result<WindowState, std::string> GtkHostWindow::state() {
  // closed_error() returns Result<void>, so its error text is rewrapped for this result type.
  if (!open()) return make_unexpected(closed_error().error());
  GtkWindow* window = GTK_WINDOW(window_);
  WindowState state;
  const char* title = gtk_window_get_title(window);
  state.title = title != nullptr ? title : "";
  const int scale = gtk_widget_get_scale_factor(window_);
  state.scale_factor = scale;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  state.inner_size = {width * scale, height * scale};
  // Until a GDK window exists, the inner and outer figures are the same.
  state.outer_size = state.inner_size;
  gtk_window_get_position(window, &x, &y);
  state.outer_position = {x * scale, y * scale};
  state.inner_position = state.outer_position;
  if (GdkWindow* gdk_window = gtk_widget_get_window(window_); gdk_window != nullptr) {
    gdk_window_get_origin(gdk_window, &x, &y);
    state.inner_position = {x * scale, y * scale};
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk_window, &frame);
    state.outer_position = {frame.x * scale, frame.y * scale};
    state.outer_size = {frame.width * scale, frame.height * scale};
    const GdkWindowState flags = gdk_window_get_state(gdk_window);
    state.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
    state.maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    state.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    state.always_on_top = (flags & GDK_WINDOW_STATE_ABOVE) != 0;
    GdkMonitor* monitor =
        gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window);
    if (monitor != nullptr) state.monitor = monitor_info(monitor);
  }
  state.visible = gtk_widget_get_visible(window_) != FALSE;
  state.focused = gtk_window_is_active(window) != FALSE;
  state.resizable = gtk_window_get_resizable(window) != FALSE;
  state.decorated = gtk_window_get_decorated(window) != FALSE;
  state.closable = gtk_window_get_deletable(window) != FALSE;
  // GTK windows of the normal kind can always be minimized; maximized when they can be resized.
  state.minimizable = true;
  state.maximizable = state.resizable;
  state.enabled = gtk_widget_get_sensitive(window_) != FALSE;
  state.dark_theme = dark_theme();
  return state;
}

Result<void, std::string> GtkHostWindow::toggle_maximize() {
  if (!open()) return closed_error();
  if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  } else {
    gtk_window_maximize(GTK_WINDOW(window_));
  }
  return {};
}

Result<void, std::string> GtkHostWindow::toggle_devtools() {
  if (!open()) return closed_error();
  // Developer extras must be on before the inspector can be shown, so they are switched on here
  // the first time.
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  // The inspector has a web view only while it is loaded and not closed, and that decides between
  // closing and showing it.
  if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return {};
}

// The order matters: the content manager, with its scripts and message handler, exists before the
// view is created with it, and every handler is connected before the first load starts.
void GtkHostWindow::build(const WindowSpec& spec, const std::string& url, WebKitWebContext* context,
                          const HostTestSettings& test) {
  own_page_ = url;
  content_ = webkit_user_content_manager_new();
  // Two scripts run at document start in every frame: the page script in the page's own world, and
  // the bridge script in kBridgeWorld, the only world whose messages reach the handler registered
  // below.
  WebKitUserScript* page = webkit_user_script_new(
      linux_host::page_script().data(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  WebKitUserScript* bridge = webkit_user_script_new_for_world(
      linux_host::bridge_script().data(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, page);
  webkit_user_content_manager_add_script(content_, bridge);
  // The content manager has its own references to the scripts, so these are dropped.
  webkit_user_script_unref(page);
  webkit_user_script_unref(bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kBridgeHandler,
                                                                         kBridgeWorld);
  // The signal detail is the handler name, so only messages to kBridgeHandler reach
  // on_bridge_message.
  const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(on_bridge_message), this);

  // Every view shares the host's web context, and with it the data folders, the local scheme and
  // automation.
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_,
                   "is-controlled-by-automation", test.automation ? TRUE : FALSE, nullptr));
  if (test.console_to_stdout) {
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view_),
                                                                TRUE);
  }
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Dialogs find the window they belong to by its label (gtk_dialogs.h).
  g_object_set_data_full(G_OBJECT(window_), kWindowLabelKey, g_strdup(label_.c_str()), g_free);
  gtk_window_set_title(GTK_WINDOW(window_), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), spec.width, spec.height);
  // The minimum is applied to the view, not the window, and only when at least one side is set;
  // the other side is passed as 0.
  if (spec.min_width > 0 || spec.min_height > 0) {
    gtk_widget_set_size_request(GTK_WIDGET(view_), spec.min_width, spec.min_height);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // While the window is open, the host's shared_ptr in windows_ keeps this object alive for the
  // handlers that use it as user data.
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  webkit_web_view_load_uri(view_, url.c_str());
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

// Returning TRUE stops GTK from destroying the window, so a hook that sets prevent_close keeps it
// open.
gboolean GtkHostWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  WindowEvent event{window->label_, WindowEventKind::kCloseRequested};
  window->host_.window_event(event);
  return event.prevent_close ? TRUE : FALSE;
}

void GtkHostWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  // No call or page event reaches a window that is going away. Its view still lives: GTK
  // destroys a window's children after the window's own handlers have run.
  g_signal_handlers_disconnect_by_data(window->content_, window);
  g_signal_handlers_disconnect_by_data(window->view_, window);
  g_object_unref(window->content_);
  window->content_ = nullptr;
  // With window_ cleared, every later call on this object answers the closed error.
  window->window_ = nullptr;
  window->view_ = nullptr;
  window->host_.window_destroyed(window->label_);  // may release the window: last
}

gboolean GtkHostWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  WindowEvent event{window->label_, WindowEventKind::kFocused};
  window->host_.window_event(event);
  // FALSE lets GTK's own focus handling run as well.
  return FALSE;
}

gboolean GtkHostWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  WindowEvent event{window->label_, WindowEventKind::kUnfocused};
  window->host_.window_event(event);
  return FALSE;
}

void GtkHostWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer self) {
  // Only a committed load counts: the window's previous page has then been replaced, and the hooks
  // hear kPageEnded.
  if (load_event != WEBKIT_LOAD_COMMITTED) return;
  auto* window = static_cast<GtkHostWindow*>(self);
  WindowEvent event{window->label_, WindowEventKind::kPageEnded};
  window->host_.window_event(event);
}

// A sliding window over time: entries older than kPageReloadPeriod are dropped first, and this
// reload is recorded only when fewer than kMaxPageReloads remain. If the limit were 3, a fourth
// end within one period would be refused, and would not be recorded.
bool GtkHostWindow::reload_allowed() {
  const auto now = std::chrono::steady_clock::now();
  while (!reloads_.empty() && now - reloads_.front() >= kPageReloadPeriod) reloads_.pop_front();
  if (reloads_.size() >= static_cast<std::size_t>(kMaxPageReloads)) return false;
  reloads_.push_back(now);
  return true;
}

// Any reason other than the three listed falls through to the plain "ended".
std::string_view termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "went over its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was ended by the program";
  }
  return "ended";
}

// A crashed page leaves the window showing its last frame with nothing behind it: the window's own
// page starts afresh in its place (the start page verifies and opens the chat again). A page that
// ends its process at once each time it loads is let go after a few times.
void GtkHostWindow::on_web_process_terminated(WebKitWebView*,
                                              WebKitWebProcessTerminationReason reason,
                                              gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  // Decided first, so that the log line can say whether the page will be loaded again.
  const bool reload = window->reload_allowed();
  const std::string line = fmt::format(
      "[korvo-host] the page of window `{}` ended: its web process {}; {}\n", window->label_,
      termination_text(reason),
      reload ? fmt::format("loading {} again", window->own_page_)
             : fmt::format("not loaded again, as it was loaded again {} times within {} s",
                           kMaxPageReloads, kPageReloadPeriod.count()));
  (void)!::write(STDERR_FILENO, line.data(), line.size());  // one write: one line
  // The hooks hear kPageEnded before the reload starts.
  WindowEvent event{window->label_, WindowEventKind::kPageEnded};
  window->host_.window_event(event);
  // view_ is null if the window was destroyed in the meantime, for instance by the hook above;
  // then there is nothing to reload.
  if (reload && window->view_ != nullptr) {
    webkit_web_view_load_uri(window->view_, window->own_page_.c_str());
  }
}

// A property of the bridge's message as its whole text; nothing when missing or of another kind.
std::optional<std::string> text_property(JSCValue* message, const char* name) {
  JSCValue* value = jsc_value_object_get_property(message, name);
  std::optional<std::string> text = value != nullptr ? linux_host::whole_text(value) : std::nullopt;
  if (value != nullptr) g_object_unref(value);
  return text;
}

gboolean GtkHostWindow::on_bridge_message(WebKitUserContentManager*, JSCValue* message,
                                          WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<GtkHostWindow*>(self);
  // The reply is wrapped before any check, so even a malformed message gets an answer.
  PageReply page_reply = make_page_reply(window->host_, reply, jsc_value_get_context(message));
  // Only the bridge script can send here, but check its shape all the same.
  std::optional<std::string> call;
  std::optional<std::string> url;
  std::optional<std::string> page;
  bool main_frame = false;
  if (jsc_value_is_object(message)) {
    call = text_property(message, "call");
    url = text_property(message, "url");
    page = text_property(message, "page");
    JSCValue* flag = jsc_value_object_get_property(message, "mainFrame");
    // mainFrame counts only when it is a boolean true; any other value, or none, means not the
    // main frame.
    main_frame = flag != nullptr && jsc_value_is_boolean(flag) && jsc_value_to_boolean(flag);
    if (flag != nullptr) g_object_unref(flag);
  }
  if (!call || !url || !page) {
    // The error is sent as JSON text, a quoted string, in the same form as every other error
    // answer.
    page_reply.send(false, "\"malformed call from the page interface\"");
    return TRUE;
  }
  window->host_.page_call(
      PageCall{window->label_, std::move(*url), main_frame, std::move(*call), std::move(*page)},
      std::move(page_reply));
  // TRUE tells WebKit that the reply will be answered, here or later through page_reply.
  return TRUE;
}

// ---- GtkHost ----

std::shared_ptr<Window> GtkHost::find_window(std::string_view label) {
  auto found = windows_.find(label);
  if (found == windows_.end()) return nullptr;
  return found->second;
}

Result<std::shared_ptr<Window>, std::string> GtkHost::create_window(const WindowSpec& spec) {
  // Labels are unique among windows still in the map; a destroyed window's label can be used
  // again.
  if (windows_.count(spec.label) != 0) {
    return make_unexpected(fmt::format("a window with the label `{}` already exists", spec.label));
  }
  auto window = std::make_shared<GtkHostWindow>(*this, spec.label);
  windows_.emplace(spec.label, window);
  const std::string url =
      fmt::format("{}://{}/{}", settings_.local_scheme, settings_.local_host, spec.page);
  window->build(spec, url, context_, settings_.test);
  return std::shared_ptr<Window>(window);
}

std::vector<std::string> GtkHost::window_labels() {
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) {
    if (window->open()) labels.push_back(label);
  }
  return labels;
}

// The primary monitor comes first when GDK names one; the others follow in GDK's order, without
// repeating it.
std::vector<MonitorInfo> GtkHost::monitors() {
  std::vector<MonitorInfo> found;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return found;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  if (primary != nullptr) found.push_back(monitor_info(primary));
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor != nullptr && monitor != primary) found.push_back(monitor_info(monitor));
  }
  return found;
}

std::optional<PhysicalPoint> GtkHost::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::nullopt;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  // The pointer position is in logical pixels and is scaled by the monitor under it, or by 1 when
  // there is none, to match the physical pixels of monitor_info.
  const int scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
  return PhysicalPoint{x * scale, y * scale};
}

void GtkHost::emit(std::string_view event, std::string payload_json) {
  // An event with an invalid name is dropped without notice, and nothing is queued.
  if (!is_valid_event_name(event)) return;
  // Delivery always runs on the UI thread, so emit can be called from any thread; the event name
  // and payload are moved into the task.
  post_to_ui([this, event = std::string(event), payload = std::move(payload_json)] {
    deliver_event(event, payload, std::nullopt);
  });
}

void GtkHost::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
  if (!is_valid_event_name(event)) return;
  post_to_ui([this, label = std::string(label), event = std::string(event),
              payload = std::move(payload_json)] { deliver_event(event, payload, label); });
}

void GtkHost::deliver_event(const std::string& event, const std::string& payload_json,
                            const std::optional<std::string>& only) {
  // To the pages of the windows, as the arguments of a fixed call: never as script text.
  for (const auto& [label, window] : windows_) {
    if (!window->open() || (only && label != *only)) continue;
    const std::string address = window->address();
    // The address is read at delivery, not at emit, so a window that navigated in between is
    // judged by its new page.
    if (!page_hears_events(label, address)) continue;
    // The dictionary becomes the named arguments of the fixed delivery function;
    // g_variant_dict_end hands the finished value to the call.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "event", "s", event.c_str());
    g_variant_dict_insert(&arguments, "payload", "s", payload_json.c_str());
    g_variant_dict_insert(&arguments, "address", "s", address.c_str());
    // -1 means the function text ends at its NUL; no callback is given, so the result and any
    // script error are not seen.
    webkit_web_view_call_async_javascript_function(window->view(), linux_host::kDeliverEventCall,
                                                   -1, g_variant_dict_end(&arguments), kBridgeWorld,
                                                   nullptr, nullptr, nullptr, nullptr);
  }
  // Then to the host's own listeners.
  listeners_.heard(event, payload_json);
}

bool GtkHost::page_hears_events(const std::string& label, const std::string& address) const {
  // Without a page_hears_events hook, no page hears any event.
  return !address.empty() && hooks_.page_hears_events && hooks_.page_hears_events(label, address);
}

HostApp::ListenerId GtkHost::listen(std::string_view event,
                                    std::function<void(const std::string& payload_json)> handler) {
  return listeners_.add(event, std::move(handler));
}

void GtkHost::unlisten(ListenerId id) { listeners_.remove(id); }

void GtkHost::post_to_ui(UniqueFunction<void()> work) {
  // The task moves to the heap; GLib frees it through the destroy notify once the source is gone,
  // whether or not the task ran.
  auto* held = new UniqueFunction<void()>(std::move(work));
  // The idle source goes to the default main context, so the work runs on the thread running the
  // loop, whichever thread posts it.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<UniqueFunction<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<UniqueFunction<void()>*>(data); });
}

void GtkHost::exit(int code) {
  // Posted, so the exit takes effect on the UI thread after work already queued.
  post_to_ui([this, code] { quit(code); });
}

void GtkHost::quit(int code) {
  // Only the first call counts; a later code is ignored.
  if (quitting_) return;
  quitting_ = true;
  exit_code_ = code;
  // Before the loop starts, setting the flag is enough: run() then skips gtk_main.
  if (in_loop_) gtk_main_quit();
}

void GtkHost::window_event(WindowEvent& event) {
  if (hooks_.window_event) hooks_.window_event(*this, event);
}

void GtkHost::window_destroyed(const std::string& label) {
  auto found = windows_.find(label);
  if (found == windows_.end()) return;
  // Copying the shared_ptr before erasing keeps the window alive through the hook call below, even
  // when the map held the last reference.
  const std::shared_ptr<GtkHostWindow> keep = found->second;
  windows_.erase(found);
  WindowEvent event{label, WindowEventKind::kDestroyed};
  window_event(event);
  // Closing the last window ends the loop with 0 unless the hooks ask to keep running.
  if (windows_.empty() && !hooks_.keep_running_without_windows) quit(0);
}

void GtkHost::page_call(PageCall call, PageReply reply) {
  if (!hooks_.page_call) {
    reply.send(false, "\"the host takes no calls\"");
    return;
  }
  hooks_.page_call(*this, std::move(call), std::move(reply));
}

WebKitWebView* GtkHost::automation_view() {
  // The automation view is the view of the first configured window, found by label; it is null
  // before that window is made or after it closes.
  if (settings_.windows.empty()) return nullptr;
  auto found = windows_.find(settings_.windows.front().label);
  return found == windows_.end() ? nullptr : found->second->view();
}

void GtkHost::end_first_web_process() {
  if (WebKitWebView* view = automation_view(); view != nullptr) {
    webkit_web_view_terminate_web_process(view);
  }
}

Result<void, std::string> GtkHost::build_context() {
  // Data, cache and cookies all live under web_data_dir and are shared by every window through the
  // one context.
  const std::string data = (settings_.web_data_dir / "data").string();
  const std::string cache = (settings_.web_data_dir / "cache").string();
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  const std::string cookies = (settings_.web_data_dir / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(data_manager), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  // A proxy is set only when the test settings give one.
  if (!settings_.test.proxy_url.empty()) {
    WebKitNetworkProxySettings* proxy =
        webkit_network_proxy_settings_new(settings_.test.proxy_url.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(data_manager,
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }
  context_ = webkit_web_context_new_with_website_data_manager(data_manager);
  // The context holds the data manager from here on, so this reference is dropped.
  g_object_unref(data_manager);

  for (const TrustedCertificate& trusted : settings_.test.trusted) {
    GError* error = nullptr;
    // -1 reads the PEM up to its NUL; one bad certificate fails build_context and with it run().
    GTlsCertificate* certificate = g_tls_certificate_new_from_pem(trusted.pem.c_str(), -1, &error);
    if (certificate == nullptr) return make_unexpected("test certificate: " + take_error(error));
    webkit_web_context_allow_tls_certificate_for_host(context_, certificate, trusted.host.c_str());
    g_object_unref(certificate);
  }

  // The local scheme is registered on the shared context before any window is created, so the
  // first load can reach it.
  linux_host::register_local_scheme(context_, settings_.local_scheme, settings_.local_host,
                                    settings_.assets);

  if (settings_.test.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(
        context_, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
          WebKitApplicationInfo* info = webkit_application_info_new();
          webkit_application_info_set_name(info, "korvo-desktop");
          webkit_automation_session_set_application_info(session, info);
          webkit_application_info_unref(info);
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer host) {
                             // The session is given the first configured window's view instead of
                             // a new one.
                             return static_cast<GtkHost*>(host)->automation_view();
                           }),
                           self);
        }),
        this);
  }
  return {};
}

// Runs as the first task of the main loop: it creates the configured windows in order, then calls
// setup. The first failure records its reason and quits with 1; windows already made stay until
// the loop ends.
void GtkHost::ready() {
  for (const WindowSpec& spec : settings_.windows) {
    if (auto made = create_window(spec); !made) {
      failure_ = fmt::format("failed to create window `{}`: {}", spec.label, made.error());
      quit(1);
      return;
    }
  }
  if (hooks_.setup) {
    if (auto setup = hooks_.setup(*this); !setup) {
      failure_ = "setup failed: " + setup.error();
      quit(1);
    }
  }
}

Result<int, std::string> GtkHost::run() {
  g_set_prgname(settings_.app_name.c_str());
  // gtk_init_check returns false instead of ending the process when no display can be opened.
  if (!gtk_init_check(nullptr, nullptr)) {
    return make_unexpected(std::string("failed to initialise GTK: cannot open the display"));
  }
  if (settings_.default_icon) {
    const WindowIcon& icon = *settings_.default_icon;
    // The pixbuf reads icon.rgba's memory in place, with no destroy function; settings_ holds that
    // memory for as long as the host lives.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                 icon.height, icon.width * 4, nullptr, nullptr);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
  }
  KORVO_RETURN_IF_ERROR(build_context());
  if (settings_.test.signal_ends_web_process) {
    // In test builds, SIGUSR1 ends the first window's web process to exercise the reload path;
    // G_SOURCE_CONTINUE keeps the handler installed for later signals.
    g_unix_signal_add(
        SIGUSR1,
        [](gpointer self) -> gboolean {
          static_cast<GtkHost*>(self)->end_first_web_process();
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  // An error from the start hook ends run() before the loop.
  if (hooks_.start) KORVO_RETURN_IF_ERROR(hooks_.start(*this));

  // The windows are made from inside the loop, as its first idle task.
  post_to_ui([this] { ready(); });
  // If quit has already run, the loop is not entered; otherwise in_loop_ lets quit stop gtk_main.
  in_loop_ = !quitting_;
  if (in_loop_) gtk_main();
  in_loop_ = false;
  // A recorded failure takes precedence over the exit code.
  if (failure_) return make_unexpected(*failure_);
  return exit_code_;
}

}  // namespace

Result<int, std::string> run_desktop_host(HostSettings settings, HostHooks hooks) {
  // Never deleted: posted work and pending replies capture the host by reference and may run after
  // run() returns.
  auto* host = new GtkHost(std::move(settings), std::move(hooks));  // lives for the process
  return host->run();
}

}  // namespace korvo::platform
