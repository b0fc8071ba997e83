/*
 * Stands in for a desktop panel's tray watcher on a given session bus: a BusService serves the
 * watcher object, and each RegisterStatusNotifierItem call appends to a mutex-guarded list and
 * wakes waiters through a condition variable. Reads always go to the first registered item, using
 * synchronous calls on the service's own connection: Properties.GetAll for the item, then the
 * dbusmenu GetLayout call on its Menu path. wait_for_item combines both: it waits for a
 * registration, then re-reads the item until the menu answers. Between reads it blocks on
 * LayoutUpdated signals, which are dispatched in a private main context.
 */
#include "e2e/status_notifier_watcher.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "e2e/bus_service.h"

namespace korvo::e2e {
namespace {

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";
// How long a call waits for the item's answer: the program answers from its main loop, which a
// loaded machine can hold up for seconds.
constexpr int kCallTimeoutMs = 60'000;

// Handed to BusService as the served interface. on_call acts only on RegisterStatusNotifierItem;
// RegisterStatusNotifierHost gets an empty reply, and read_property answers
// IsStatusNotifierHostRegistered with TRUE whether or not a host registered.
constexpr char kIntrospection[] = R"XML(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)XML";

// Where calls to an item go. For an item registered by object path, bus_name is the registering
// caller's sender name.
struct RegisteredItem {
  std::string bus_name;
  std::string path;
};

// Takes ownership of `error` and frees it. A null error yields "unknown error" rather than a
// crash.
std::string take_error(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

// Accepts the value as either a string or an object path, since Menu is typed as a path. A missing
// key or any other type gives "", which item() treats as "no menu" for Menu.
std::string string_property(GVariant* properties, const char* name) {
  const gchar* value = nullptr;
  if (g_variant_lookup(properties, name, "&s", &value) ||
      g_variant_lookup(properties, name, "&o", &value)) {
    return value;
  }
  return "";
}

// Unpacks one dbusmenu node (id, properties, children). Properties that are absent leave the
// TrayMenuEntry defaults, so a node without "enabled" stays enabled.
TrayMenuEntry menu_entry(GVariant* node) {
  TrayMenuEntry entry;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &entry.id, &properties, &children);
  const gchar* text = nullptr;
  if (g_variant_lookup(properties, "label", "&s", &text)) entry.label = text;
  if (g_variant_lookup(properties, "type", "&s", &text)) entry.type = text;
  gboolean flag = TRUE;
  if (g_variant_lookup(properties, "enabled", "b", &flag)) entry.enabled = flag;
  if (g_variant_lookup(properties, "visible", "b", &flag)) entry.visible = flag;
  entry.has_shortcut = g_variant_lookup_value(properties, "shortcut", nullptr) != nullptr;
  // children-display "submenu" marks a submenu even with no child nodes yet. Conversely, one or
  // more child nodes set has_children whatever that property says.
  if (g_variant_lookup(properties, "children-display", "&s", &text)) {
    entry.has_children = std::string(text) == "submenu";
  }
  entry.has_children = entry.has_children || g_variant_n_children(children) > 0;
  // The @ formats in g_variant_get handed out new references, which must be dropped here.
  g_variant_unref(properties);
  g_variant_unref(children);
  return entry;
}

// The LayoutUpdated signals of the menus on one connection, delivered to a context of the waiting
// thread's own, which runs only inside wait().
class LayoutUpdates {
 public:
  // Pushing context_ as the thread default while subscribing binds the callback to context_.
  // Signals therefore queue there and are counted only when wait() iterates it. Filtering on
  // `sender` restricts this to that bus name's menus, on any object path.
  LayoutUpdates(GDBusConnection* connection, const std::string& sender) : connection_(connection) {
    g_main_context_push_thread_default(context_);
    subscription_ = g_dbus_connection_signal_subscribe(
        connection_, sender.c_str(), kMenuInterface, "LayoutUpdated", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &on_signal, this, nullptr);
    g_main_context_pop_thread_default(context_);
  }
  // Unsubscribing before dropping the context ensures no queued callback later reaches a destroyed
  // `this`. Copying is deleted because the subscription holds this object's address.
  ~LayoutUpdates() {
    g_dbus_connection_signal_unsubscribe(connection_, subscription_);
    g_main_context_unref(context_);
  }
  LayoutUpdates(const LayoutUpdates&) = delete;
  LayoutUpdates& operator=(const LayoutUpdates&) = delete;

  // Returns when a signal comes or `timeout` has passed.
  void wait(std::chrono::milliseconds timeout) {
    // Snapshots the count so that only signals dispatched during this call end the wait. Signals
    // queued since the last wait are dispatched on the first iteration and do count.
    const unsigned before = signals_;
    bool expired = false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
    g_source_set_callback(
        timer,
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(timer, context_);
    while (signals_ == before && !expired) g_main_context_iteration(context_, TRUE);
    // Destroying the timer matters when a signal ended the loop first. Otherwise the timer would
    // later fire into `expired`, a local that no longer exists.
    g_source_destroy(timer);
    g_source_unref(timer);
  }

 private:
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant*, gpointer self) {
    ++static_cast<LayoutUpdates*>(self)->signals_;
  }

  GDBusConnection* connection_;
  GMainContext* context_ = g_main_context_new();
  guint subscription_ = 0;
  unsigned signals_ = 0;
};

}  // namespace

// Shared between the service's callbacks, which run on the bus thread, and the test's calling
// threads. Only `items` needs the mutex, and `changed` is notified after each registration.
struct StatusNotifierWatcher::Impl {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<RegisteredItem> items;    // guarded by mutex
  std::unique_ptr<BusService> service;  // last: it stops serving before the rest goes

  void on_call(const std::string& sender, const std::string& method, GVariant* parameters,
               GDBusMethodInvocation* invocation) {
    if (method == "RegisterStatusNotifierItem") {
      const gchar* given = nullptr;
      g_variant_get(parameters, "(&s)", &given);
      // An item names either its object path on the caller's connection, or a bus name whose
      // item sits at the usual path.
      RegisteredItem item = given[0] == '/' ? RegisteredItem{sender, given}
                                            : RegisteredItem{given, "/StatusNotifierItem"};
      // The announced and listed form is the bus name followed by the path. For example, ":1.7"
      // registering "/tray" gives ":1.7/tray", while a bare name "x.y" gives
      // "x.y/StatusNotifierItem".
      const std::string announced = item.bus_name + item.path;
      {
        std::lock_guard lock(mutex);
        items.push_back(std::move(item));
      }
      // The lock is released before notifying, so woken waiters can take it at once. The caller
      // gets its reply before the Registered signal goes out.
      changed.notify_all();
      g_dbus_method_invocation_return_value(invocation, nullptr);
      service->emit("StatusNotifierItemRegistered", g_variant_new("(s)", announced.c_str()));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  // Returns nullptr for any property not listed. Registrations are never deduplicated, so an item
  // that registers twice appears twice in RegisteredStatusNotifierItems.
  GVariant* read_property(const std::string& property) const {
    if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (property == "ProtocolVersion") return g_variant_new_int32(0);
    if (property == "RegisteredStatusNotifierItems") {
      GVariantBuilder names;
      g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
      std::lock_guard lock(mutex);
      for (const RegisteredItem& item : items) {
        g_variant_builder_add(&names, "s", (item.bus_name + item.path).c_str());
      }
      return g_variant_builder_end(&names);
    }
    return nullptr;
  }

  // Returns a copy, so the caller can use it after the lock is released while new registrations
  // arrive.
  Result<RegisteredItem, std::string> first_item() const {
    std::lock_guard lock(mutex);
    if (items.empty()) return make_unexpected(std::string("no item has registered"));
    return items.front();
  }

  // Blocks for up to kCallTimeoutMs. On success the caller owns the reply and must unref it. A
  // D-Bus error, including a timeout, comes back as its message text.
  Result<GVariant*, std::string> call(const std::string& bus_name, const std::string& path,
                                      const char* interface, const char* method,
                                      GVariant* parameters, const GVariantType* reply_type) const {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        service->connection(), bus_name.c_str(), path.c_str(), interface, method, parameters,
        reply_type, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (reply == nullptr) return make_unexpected(take_error(error));
    return reply;
  }

  // GetLayout with parent 0, depth -1 and an empty property filter asks for the whole tree with
  // all properties. Only the root's direct children become entries, in the order the menu gives
  // them.
  Result<std::vector<TrayMenuEntry>, std::string> menu(const std::string& bus_name,
                                                       const std::string& path) const {
    const gchar* no_properties[] = {nullptr};
    KORVO_ASSIGN_OR_RETURN(GVariant * reply, call(bus_name, path, kMenuInterface, "GetLayout",
                                                  g_variant_new("(ii^as)", 0, -1, no_properties),
                                                  G_VARIANT_TYPE("(u(ia{sv}av))")));
    // Child 1 of the (u(ia{sv}av)) reply is the root node, and child 2 of that node is its av of
    // children. Each child is boxed in a variant, hence the extra unwrap below.
    GVariant* layout = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    std::vector<TrayMenuEntry> entries;
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* node = g_variant_get_variant(boxed);
      entries.push_back(menu_entry(node));
      g_variant_unref(node);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return entries;
  }
};

Result<std::unique_ptr<StatusNotifierWatcher>, std::string> StatusNotifierWatcher::start(
    const std::string& bus_address) {
  // The lambdas capture the raw Impl pointer. The Impl lives on the heap, so its address survives
  // the later move into the StatusNotifierWatcher that owns it.
  auto impl = std::make_unique<Impl>();
  Impl* raw = impl.get();
  BusService::Spec spec{
      kWatcherName, "/StatusNotifierWatcher", kIntrospection,
      [raw](const std::string& sender, const std::string& method, GVariant* parameters,
            GDBusMethodInvocation* invocation) {
        raw->on_call(sender, method, parameters, invocation);
      },
      [raw](const std::string& property) { return raw->read_property(property); }};
  KORVO_ASSIGN_OR_RETURN(impl->service, BusService::start(bus_address, std::move(spec)));
  return std::unique_ptr<StatusNotifierWatcher>(new StatusNotifierWatcher(std::move(impl)));
}

StatusNotifierWatcher::StatusNotifierWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StatusNotifierWatcher::~StatusNotifierWatcher() = default;

// The predicate is checked under the lock before any waiting. A `count` of 0, or items already
// present, returns true at once; false means the timeout passed short of `count`.
bool StatusNotifierWatcher::wait_for_items(std::size_t count,
                                           std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->items.size() >= count; });
}

std::size_t StatusNotifierWatcher::registered() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->items.size();
}

// Each call reads afresh, nothing is cached. The menu is fetched only after the Menu property
// names a path, and any failing step ends the call with that step's error.
Result<TrayItemView, std::string> StatusNotifierWatcher::item() const {
  KORVO_ASSIGN_OR_RETURN(const RegisteredItem registered, impl_->first_item());
  KORVO_ASSIGN_OR_RETURN(
      GVariant * reply,
      impl_->call(registered.bus_name, registered.path, "org.freedesktop.DBus.Properties", "GetAll",
                  g_variant_new("(s)", kItemInterface), G_VARIANT_TYPE("(a{sv})")));
  GVariant* properties = g_variant_get_child_value(reply, 0);
  TrayItemView view;
  view.bus_name = registered.bus_name;
  view.path = registered.path;
  view.id = string_property(properties, "Id");
  view.title = string_property(properties, "Title");
  view.status = string_property(properties, "Status");
  view.icon_name = string_property(properties, "IconName");
  view.icon_theme_path = string_property(properties, "IconThemePath");
  view.icon_description = string_property(properties, "IconAccessibleDesc");
  view.menu_path = string_property(properties, "Menu");
  g_variant_unref(properties);
  g_variant_unref(reply);
  if (view.menu_path.empty()) return make_unexpected(std::string("the item has no menu"));
  KORVO_ASSIGN_OR_RETURN(view.menu, impl_->menu(view.bus_name, view.menu_path));
  return view;
}

Result<TrayItemView, std::string> StatusNotifierWatcher::wait_for_item(
    std::chrono::milliseconds timeout) const {
  // The deadline is fixed before the registration wait, so both phases share one `timeout`. With
  // 60 s, a registration after 5 s leaves about 55 s for reading.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (!wait_for_items(1, timeout)) return make_unexpected(std::string("no item has registered"));
  KORVO_ASSIGN_OR_RETURN(const RegisteredItem registered, impl_->first_item());
  // Subscribing before the first read means that a LayoutUpdated arriving after a failed read is
  // still queued for the next wait.
  LayoutUpdates updates(impl_->service->connection(), registered.bus_name);
  while (true) {
    Result<TrayItemView, std::string> view = item();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Once the deadline has passed, the last read's result is returned as is, error included.
    if (view || left.count() <= 0) return view;
    // The menu announces its layout once its object is on the bus; that word may have come
    // before this subscription did, so the menu is also read again now and then without it.
    updates.wait(std::min(left, std::chrono::milliseconds(200)));
  }
}

// Re-reads the item, so the entry ids match the menu's current layout. Only the first entry with
// an equal label is clicked. The Event call carries data int32 0 and timestamp 0, and its reply
// type is left unchecked.
Result<void, std::string> StatusNotifierWatcher::click(const std::string& label) const {
  KORVO_ASSIGN_OR_RETURN(const TrayItemView view, item());
  for (const TrayMenuEntry& entry : view.menu) {
    if (entry.label != label) continue;
    KORVO_ASSIGN_OR_RETURN(
        GVariant * reply,
        impl_->call(view.bus_name, view.menu_path, kMenuInterface, "Event",
                    g_variant_new("(isvu)", entry.id, "clicked", g_variant_new_int32(0), 0u),
                    nullptr));
    g_variant_unref(reply);
    return {};
  }
  // Also reached when the menu is empty, or when no label matches exactly (case and spacing
  // count).
  return make_unexpected("no menu entry \"" + label + "\"");
}

// Introspects the first item's object and keeps only the methods of the StatusNotifierItem
// interface. If that interface is absent, the result is an empty list, not an error.
Result<std::vector<std::string>, std::string> StatusNotifierWatcher::item_methods() const {
  KORVO_ASSIGN_OR_RETURN(const RegisteredItem registered, impl_->first_item());
  KORVO_ASSIGN_OR_RETURN(
      GVariant * reply,
      impl_->call(registered.bus_name, registered.path, "org.freedesktop.DBus.Introspectable",
                  "Introspect", nullptr, G_VARIANT_TYPE("(s)")));
  const gchar* xml = nullptr;
  g_variant_get(reply, "(&s)", &xml);
  // `xml` points into `reply`, so it is parsed before the reply is released.
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
  g_variant_unref(reply);
  if (node == nullptr) return make_unexpected(std::string("bad introspection data"));
  std::vector<std::string> methods;
  GDBusInterfaceInfo* item = g_dbus_node_info_lookup_interface(node, kItemInterface);
  for (int i = 0; item != nullptr && item->methods != nullptr && item->methods[i] != nullptr; ++i) {
    methods.emplace_back(item->methods[i]->name);
  }
  g_dbus_node_info_unref(node);
  return methods;
}

}  // namespace korvo::e2e
