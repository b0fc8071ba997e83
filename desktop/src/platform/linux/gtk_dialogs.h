// GtkDialogs: the file-open and file-save dialogs as GTK file choosers, modal to the window of the
// given label (found among the host's windows by the label the host gives each one). A window that
// is not open gets no dialog: the call fails with "window `{label}` not found".
//
// Threads: the UI thread; each call waits for the user in a nested loop (gtk_dialog_run).
#pragma once

#include "platform/dialogs.h"

namespace korvo::platform {

namespace linux_host {
// The object data key under which each host window keeps its label.
inline constexpr char kWindowLabelKey[] = "korvo-window-label";
}  // namespace linux_host

class GtkDialogs final : public Dialogs {
 public:
  Result<std::optional<std::vector<std::string>>, std::string> open(
      const FileDialogOptions& options) override;
  Result<std::optional<std::string>, std::string> save(const FileDialogOptions& options) override;
};

}  // namespace korvo::platform
