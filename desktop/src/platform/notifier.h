// Notifier: desktop notifications with a title and a body.
//
// show() hands one notification to the desktop's notification service and returns without waiting
// for the user to see or dismiss it; its failure is the service's own error text. Every other
// setting of the notification (urgency, timeout, icon) is the service's default.
//
// Threads: the UI thread (korvo_notify runs there).
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace korvo::platform {

class Notifier {
 public:
  virtual ~Notifier() = default;

  virtual Result<void, std::string> show(std::string_view title, std::string_view body) = 0;
};

}  // namespace korvo::platform
