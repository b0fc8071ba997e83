// FakeTray: a Tray for tests. It keeps the spec and handlers it was given, can be made to fail,
// and lets a test choose a menu item or click the icon as the desktop would.
//
// Threads: one test thread.
#pragma once

#include <optional>
#include <string>

#include "platform/tray.h"

namespace korvo::platform {

class FakeTray final : public Tray {
 public:
  Result<void, std::string> create(const TraySpec& spec, TrayHandlers handlers) override;

  // Makes the next create() fail with `text` (nullopt: succeed again); a failed create keeps
  // nothing.
  void set_failure(std::optional<std::string> text) { failure_ = std::move(text); }

  // The spec of the icon in place, or none.
  const std::optional<TraySpec>& spec() const { return spec_; }
  int creations() const { return creations_; }

  // As the desktop delivers them; nothing happens before create() succeeded.
  void choose(const std::string& item_id);
  void pointer(const TrayEvent& event);

 private:
  std::optional<std::string> failure_;
  std::optional<TraySpec> spec_;
  TrayHandlers handlers_;
  int creations_ = 0;
};

}  // namespace korvo::platform
