// NotificationDaemon: a desktop notification service for end-to-end tests. It owns the name
// org.freedesktop.Notifications on a given session bus, answers the standard interface and
// records every notification it is asked to show.
//
// It serves on a thread of its own. Test support. Threads: any thread may read what it received.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"

namespace korvo::e2e {

struct ReceivedNotification {
  std::string app_name;
  std::string summary;
  std::string body;
};

class NotificationDaemon {
 public:
  // Connects to the bus at `bus_address` and owns the name; fails when it cannot.
  static Result<std::unique_ptr<NotificationDaemon>, std::string> start(
      const std::string& bus_address);
  ~NotificationDaemon();

  std::vector<ReceivedNotification> received() const;
  // Waits until at least `count` notifications have arrived.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout) const;

  struct Impl;

 private:
  explicit NotificationDaemon(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvo::e2e
