/*
 * create() checks the scripted failure before storing anything, so a failed create keeps the
 * earlier spec and handlers, and creations counts only successful creates.
 */
#include "platform/fake/fake_tray.h"

#include <utility>

namespace korvo::platform {

Result<void, std::string> FakeTray::create(const TraySpec& spec, TrayHandlers handlers) {
  // failure_ stays set until cleared, so every create fails until then.
  if (failure_) return make_unexpected(*failure_);
  spec_ = spec;
  handlers_ = std::move(handlers);
  ++creations_;
  return {};
}

void FakeTray::choose(const std::string& item_id) {
  // Does nothing without an earlier successful create or with an empty handler.
  if (spec_ && handlers_.on_menu) handlers_.on_menu(item_id);
}

void FakeTray::pointer(const TrayEvent& event) {
  if (spec_ && handlers_.on_pointer) handlers_.on_pointer(event);
}

}  // namespace korvo::platform
