/*
 * Keeps listeners in a map keyed by increasing id under one mutex. heard() copies the matching
 * handlers' shared pointers under the lock, then calls them in id order after releasing it.
 */
#include "platform/event_listeners.h"

#include <utility>
#include <vector>

namespace korvo::platform {

HostApp::ListenerId EventListeners::add(std::string_view event, Handler handler) {
  std::lock_guard lock(mutex_);
  const HostApp::ListenerId id = next_++;
  listeners_.emplace(id,
                     Listener{std::string(event), std::make_shared<Handler>(std::move(handler))});
  return id;
}

void EventListeners::remove(HostApp::ListenerId id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

void EventListeners::heard(std::string_view event, const std::string& payload_json) {
  std::vector<std::shared_ptr<Handler>> hearing;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, listener] : listeners_) {
      if (listener.event == event) hearing.push_back(listener.handler);
    }
  }
  // The shared pointers keep each handler alive even if it removes itself, or is removed, during
  // this loop.
  for (const auto& handler : hearing) (*handler)(payload_json);
}

}  // namespace korvo::platform
