/*
 * show() checks the scripted failure under the lock before recording. shown() returns a copy taken
 * under that lock.
 */
#include "platform/fake/fake_notifier.h"

#include <utility>

namespace korvo::platform {

Result<void, std::string> FakeNotifier::show(std::string_view title, std::string_view body) {
  std::lock_guard lock(mutex_);
  if (failure_) return make_unexpected(*failure_);
  shown_.push_back({std::string(title), std::string(body)});
  return {};
}

void FakeNotifier::set_failure(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

std::vector<ShownNotification> FakeNotifier::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

}  // namespace korvo::platform
