#include "e2e/bus_service.h"

#include <future>
#include <utility>

namespace korvo::e2e {
namespace {

void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
               const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
               gpointer data) {
  const auto* spec = static_cast<const BusService::Spec*>(data);
  spec->on_call(sender != nullptr ? sender : "", method, parameters, invocation);
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* property, GError** error, gpointer data) {
  const auto* spec = static_cast<const BusService::Spec*>(data);
  GVariant* value = spec->read_property ? spec->read_property(property) : nullptr;
  if (value == nullptr) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  }
  return value;
}

// Owns `name` on `connection` without queueing for it; an error text, or empty.
std::string request_name(GDBusConnection* connection, const std::string& name) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name.c_str(), 4u /* do not queue */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  guint32 result = 0;
  if (reply != nullptr) {
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
  }
  if (error != nullptr) g_error_free(error);
  return result == 1 ? "" : "cannot own " + name;
}

}  // namespace

Result<std::unique_ptr<BusService>, std::string> BusService::start(const std::string& bus_address,
                                                                   Spec spec) {
  std::unique_ptr<BusService> service(new BusService);
  service->spec_ = std::move(spec);
  std::promise<std::string> ready;
  BusService* raw = service.get();
  service->thread_ = std::thread([raw, &ready, bus_address] {
    g_main_context_push_thread_default(raw->context_);
    GError* error = nullptr;
    raw->connection_ = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* node =
        g_dbus_node_info_new_for_xml(raw->spec_.introspection_xml.c_str(), nullptr);
    static const GDBusInterfaceVTable kVTable = {&on_method, &on_get_property, nullptr, {}};
    std::string failure;
    if (raw->connection_ == nullptr) {
      failure = error->message;
      g_error_free(error);
    } else if (node == nullptr || node->interfaces == nullptr || node->interfaces[0] == nullptr) {
      failure = "bad introspection data";
    } else {
      raw->interface_name_ = node->interfaces[0]->name;
      if (g_dbus_connection_register_object(raw->connection_, raw->spec_.object_path.c_str(),
                                            node->interfaces[0], &kVTable, &raw->spec_, nullptr,
                                            nullptr) == 0) {
        failure = "cannot register " + raw->spec_.object_path;
      } else {
        failure = request_name(raw->connection_, raw->spec_.bus_name);
      }
    }
    if (node != nullptr) g_dbus_node_info_unref(node);
    ready.set_value(failure);
    if (failure.empty()) g_main_loop_run(raw->loop_);
    g_main_context_pop_thread_default(raw->context_);
  });
  std::string failure = ready.get_future().get();
  if (!failure.empty()) return make_unexpected(failure);
  return service;
}

BusService::~BusService() {
  g_main_context_invoke(
      context_,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  if (thread_.joinable()) thread_.join();
  if (connection_ != nullptr) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void BusService::emit(const std::string& signal, GVariant* parameters) const {
  g_dbus_connection_emit_signal(connection_, nullptr, spec_.object_path.c_str(),
                                interface_name_.c_str(), signal.c_str(), parameters, nullptr);
}

}  // namespace korvo::e2e
