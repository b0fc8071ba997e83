// FakeNotifier: a Notifier for tests that records every notification and can be made to fail.
//
// Threads: any; one lock guards the record.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/notifier.h"

namespace korvo::platform {

struct ShownNotification {
  std::string title;
  std::string body;
  bool operator==(const ShownNotification&) const = default;
};

class FakeNotifier final : public Notifier {
 public:
  Result<void, std::string> show(std::string_view title, std::string_view body) override;

  // Makes every later show() fail with `text` (nullopt: succeed again); a failed show records
  // nothing.
  void set_failure(std::optional<std::string> text);
  std::vector<ShownNotification> shown() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
  std::vector<ShownNotification> shown_;
};

}  // namespace korvo::platform
