/*
 * Serves the standard desktop notification interface on a given bus and records what arrives.
 * start() gives BusService a callback that forwards each method call to Impl::on_call. on_call
 * stores every Notify under the mutex and wakes waiters on the condition variable. received()
 * copies the record under the same mutex, and wait_for() sleeps on that variable until enough
 * notifications are in.
 */
#include "e2e/notification_daemon.h"

#include <condition_variable>

#include "e2e/bus_service.h"

namespace korvo::e2e {
namespace {

// Notify's eight in-arguments follow the standard order, so index 0 is the app name, 3 the summary
// and 4 the body, which is how on_call reads them.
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
  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::vector<ReceivedNotification> received;
  guint32 next_id = 1;
  std::unique_ptr<BusService> service;  // last: it stops serving before the rest goes

  void on_call(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    if (method == "Notify") {
      const gchar* app = nullptr;
      const gchar* summary = nullptr;
      const gchar* body = nullptr;
      // "&s" borrows the strings from `parameters` without copying them; they become std::string
      // copies when pushed, before the reply is sent.
      g_variant_get_child(parameters, 0, "&s", &app);
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      guint32 id = 0;
      {
        std::lock_guard lock(mutex);
        received.push_back({app, summary, body});
        // Ids start at 1 and grow by one per Notify, so the third notification gets 3;
        // CloseNotification never resets them.
        id = next_id++;
      }
      // The waiters are notified after the lock is released, so a woken wait_for can take the
      // mutex at once.
      arrived.notify_all();
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (method == "GetCapabilities") {
      const gchar* caps[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (method == "GetServerInformation") {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(ssss)", "korvo-test-notifications", "korvo", "1", "1.2"));
    } else {
      // CloseNotification and any other method get an empty reply, and nothing is removed from the
      // record.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }
};

Result<std::unique_ptr<NotificationDaemon>, std::string> NotificationDaemon::start(
    const std::string& bus_address) {
  auto impl = std::make_unique<Impl>();
  // The callback holds only this pointer; moving `impl` into the daemon later leaves the Impl
  // itself where it is, so the pointer stays valid.
  Impl* raw = impl.get();
  KORVO_ASSIGN_OR_RETURN(
      impl->service,
      BusService::start(
          bus_address,
          BusService::Spec{"org.freedesktop.Notifications",
                           "/org/freedesktop/Notifications",
                           kIntrospection,
                           [raw](const std::string&, const std::string& method,
                                 GVariant* parameters, GDBusMethodInvocation* invocation) {
                             raw->on_call(method, parameters, invocation);
                           },
                           {}}));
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
  // The predicate covers spurious wakeups and returns at once if `count` is already reached; false
  // means the timeout passed with fewer.
  return impl_->arrived.wait_for(lock, timeout, [&] { return impl_->received.size() >= count; });
}

}  // namespace korvo::e2e
