// LibnotifyNotifier: notifications through the desktop's notification service (libnotify, over the
// session bus).
//
// init() registers the program's name with libnotify once, before the first notification; show()
// sends one notification and waits only for the service to take it.
//
// Threads: the UI thread.
#pragma once

#include <string>

#include "platform/notifier.h"

namespace korvo::platform {

class LibnotifyNotifier final : public Notifier {
 public:
  // Fails with a text when libnotify cannot be set up.
  Result<void, std::string> init(const std::string& app_name);
  Result<void, std::string> show(std::string_view title, std::string_view body) override;
};

}  // namespace korvo::platform
