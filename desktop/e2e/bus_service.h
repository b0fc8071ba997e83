// BusService: one object with one interface, under a name that it owns on a given session bus,
// served on a thread of its own: the frame of the desktop services that end-to-end tests stand up
// (the notification service, the status-notifier watcher).
//
// Method calls and property reads reach the handlers on the service's thread. Other threads may
// use connection() for calls of their own (GDBus connections may be shared between threads).
//
// Test support.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/result.h"

namespace korvo::e2e {

class BusService {
 public:
  using MethodHandler =
      std::function<void(const std::string& sender, const std::string& method, GVariant* parameters,
                         GDBusMethodInvocation* invocation)>;
  // A new floating value for the property, or null when there is no such property.
  using PropertyReader = std::function<GVariant*(const std::string& property)>;

  struct Spec {
    std::string bus_name;
    std::string object_path;
    std::string introspection_xml;  // one interface
    MethodHandler on_call;
    PropertyReader read_property;
  };

  // Connects to the bus at `bus_address`, registers the object and owns the name; fails when it
  // cannot.
  static Result<std::unique_ptr<BusService>, std::string> start(const std::string& bus_address,
                                                                Spec spec);
  ~BusService();
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

  GDBusConnection* connection() const { return connection_; }
  // Emits a signal of the object's interface; takes `parameters` (floating) as GDBus does.
  void emit(const std::string& signal, GVariant* parameters) const;

 private:
  BusService() = default;

  Spec spec_;
  std::string interface_name_;
  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
};

}  // namespace korvo::e2e
