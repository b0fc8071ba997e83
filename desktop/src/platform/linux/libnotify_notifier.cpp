/*
 * Sends desktop notifications through libnotify: init sets the library up under the program's
 * name, and show builds one notification from copies of its two texts, sends it, and turns a
 * failure into an error text.
 */
#include "platform/linux/libnotify_notifier.h"

#include <libnotify/notify.h>

namespace korvo::platform {

Result<void, std::string> LibnotifyNotifier::init(const std::string& app_name) {
  // If libnotify is set up already, this returns at once and the new name is not used.
  if (notify_is_initted() || notify_init(app_name.c_str())) return {};
  return make_unexpected(std::string("failed to initialise libnotify"));
}

Result<void, std::string> LibnotifyNotifier::show(std::string_view title, std::string_view body) {
  // The copies supply the NUL-terminated strings libnotify takes, which a string_view need not end
  // with.
  const std::string title_text(title);
  const std::string body_text(body);
  NotifyNotification* notification =
      notify_notification_new(title_text.c_str(), body_text.c_str(), nullptr);
  GError* error = nullptr;
  const gboolean shown = notify_notification_show(notification, &error);
  g_object_unref(notification);
  if (shown) return {};
  std::string text = error != nullptr ? error->message : "the notification was not shown";
  if (error != nullptr) g_error_free(error);
  return make_unexpected(std::move(text));
}

}  // namespace korvo::platform
