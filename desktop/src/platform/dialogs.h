// Dialogs: the native file-open and file-save dialogs that pages may ask for.
//
// A dialog is modal to the calling window. The answer is the chosen paths, none when the user
// cancelled, or the platform's error text. Filters and the starting folder are the caller's.
//
// Threads: the UI thread; a dialog runs a nested wait for the user, so the caller answers its page
// when open()/save() return.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace korvo::platform {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "png"
};

struct FileDialogOptions {
  std::string window_label;  // the window the dialog belongs to
  std::string title;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;
  bool multiple = false;   // open only
  bool directory = false;  // open only: choose folders
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  virtual Result<std::optional<std::vector<std::string>>, std::string> open(
      const FileDialogOptions& options) = 0;
  virtual Result<std::optional<std::string>, std::string> save(
      const FileDialogOptions& options) = 0;
};

}  // namespace korvo::platform
