// The file manager's bookmark list (GTK 3: ~/.config/gtk-3.0/bookmarks), where a drive gets its
// label. Each line is a file URI, optionally followed by a space and the label shown in the file
// manager's side bar.
//
// Stateless; reads the environment at each call. Concurrent writers may lose each other's change,
// as with any program that rewrites this file; nothing else is lost.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/os_error.h"
#include "base/result.h"

namespace korvo::platform {

// $XDG_CONFIG_HOME/gtk-3.0/bookmarks, else $HOME/.config/gtk-3.0/bookmarks; none without either.
std::optional<std::filesystem::path> gtk_bookmarks_file();

// "file://" followed by the absolute path with every byte outside A-Z a-z 0-9 - . _ ~ / encoded.
std::string file_uri(const std::filesystem::path& absolute_path);

// Rewrites `file` without the lines whose URI starts with `owned_prefix`, then with `line` added at
// the end. Other lines are kept byte for byte. The file and its folder are created when missing;
// the new content replaces the old in one rename.
Result<void, OsError> replace_bookmark(const std::filesystem::path& file,
                                       std::string_view owned_prefix, std::string_view line);

}  // namespace korvo::platform
