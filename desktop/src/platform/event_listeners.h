// EventListeners: the host's own listeners of events, by event name.
//
// add() returns the id that remove() takes; heard() hands the payload to every listener of that
// event, called without the lock held, so that a listener may add or remove listeners.
//
// Threads: any.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/host_app.h"

namespace korvo::platform {

class EventListeners {
 public:
  using Handler = std::function<void(const std::string& payload_json)>;

  HostApp::ListenerId add(std::string_view event, Handler handler);
  void remove(HostApp::ListenerId id);
  void heard(std::string_view event, const std::string& payload_json);

 private:
  struct Listener {
    std::string event;
    std::shared_ptr<Handler> handler;
  };
  std::mutex mutex_;
  std::map<HostApp::ListenerId, Listener> listeners_;  // guarded by mutex_
  HostApp::ListenerId next_ = 1;                       // guarded by mutex_
};

}  // namespace korvo::platform
