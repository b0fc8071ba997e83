#include "e2e/notification_daemon.h"

#include <gio/gio.h>

#include <condition_variable>
#include <future>

namespace korvo::e2e {
namespace {

constexpr char kIntrospection[] = R"XML(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)XML";

}  // namespace

struct NotificationDaemon::Impl {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GDBusConnection* connection = nullptr;
  std::thread thread;

  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::vector<ReceivedNotification> received;
  guint32 next_id = 1;

  ~Impl() {
    g_main_context_invoke(
        context,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop);
    if (thread.joinable()) thread.join();
    if (connection != nullptr) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string name(method);
    if (name == "Notify") {
      const gchar* app = nullptr;
      const gchar* summary = nullptr;
      const gchar* body = nullptr;
      g_variant_get_child(parameters, 0, "&s", &app);
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      guint32 id = 0;
      {
        std::lock_guard lock(self->mutex);
        self->received.push_back({app, summary, body});
        id = self->next_id++;
      }
      self->arrived.notify_all();
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (name == "GetCapabilities") {
      const gchar* caps[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(ssss)", "korvo-test-notifications", "korvo", "1", "1.2"));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }
};

Result<std::unique_ptr<NotificationDaemon>, std::string> NotificationDaemon::start(
    const std::string& bus_address) {
  auto impl = std::make_unique<Impl>();
  std::promise<std::string> ready;
  Impl* raw = impl.get();
  impl->thread = std::thread([raw, &ready, bus_address] {
    g_main_context_push_thread_default(raw->context);
    GError* error = nullptr;
    raw->connection = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable kVTable = {&Impl::on_call, nullptr, nullptr, {}};
    std::string failure;
    if (raw->connection == nullptr) {
      failure = error->message;
      g_error_free(error);
    } else if (g_dbus_connection_register_object(raw->connection, "/org/freedesktop/Notifications",
                                                 node->interfaces[0], &kVTable, raw, nullptr,
                                                 nullptr) == 0) {
      failure = "cannot register the notifications object";
    } else {
      GVariant* reply = g_dbus_connection_call_sync(
          raw->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName",
          g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
      guint32 result = 0;
      if (reply != nullptr) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
      }
      if (result != 1) failure = "cannot own org.freedesktop.Notifications";
      if (error != nullptr) g_error_free(error);
    }
    g_dbus_node_info_unref(node);
    ready.set_value(failure);
    if (failure.empty()) g_main_loop_run(raw->loop);
    g_main_context_pop_thread_default(raw->context);
  });
  std::string failure = ready.get_future().get();
  if (!failure.empty()) return make_unexpected(failure);
  return std::unique_ptr<NotificationDaemon>(new NotificationDaemon(std::move(impl)));
}

NotificationDaemon::NotificationDaemon(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NotificationDaemon::~NotificationDaemon() = default;

std::vector<ReceivedNotification> NotificationDaemon::received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

bool NotificationDaemon::wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->arrived.wait_for(lock, timeout, [&] { return impl_->received.size() >= count; });
}

}  // namespace korvo::e2e
