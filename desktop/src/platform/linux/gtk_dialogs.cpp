/*
 * Runs GTK file choosers for open and save, each modal to the host window with the requested
 * label. run_chooser finds that window, sets up the dialog with filters and a starting place,
 * blocks in gtk_dialog_run and collects local paths; open and save then turn a cancel or an empty
 * choice into no result.
 */
#include "platform/linux/gtk_dialogs.h"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <filesystem>

namespace korvo::platform {
namespace {

// Matches the label stored under kWindowLabelKey and accepts as parent only a realized window, one
// that has a GDK window; toplevels without a label are skipped.
GtkWindow* find_host_window(const std::string& label) {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* data = static_cast<const char*>(
        g_object_get_data(G_OBJECT(item->data), linux_host::kWindowLabelKey));
    if (data != nullptr && label == data && gtk_widget_get_realized(GTK_WIDGET(item->data))) {
      found = GTK_WINDOW(item->data);
      break;
    }
  }
  // Frees only the list; the windows are not owned here.
  g_list_free(windows);
  return found;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      // A glob of its own per extension, matched without regard to case: "*.[pP][nN][gG]".
      std::string pattern = "*.";
      for (const char c : extension) {
        // Each letter becomes a bracket pair of both cases, so "png" also matches "IMAGE.PNG".
        if (g_ascii_isalpha(c)) {
          pattern += '[';
          pattern += g_ascii_tolower(c);
          pattern += g_ascii_toupper(c);
          pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
          pattern += '[';
          pattern += c;
          pattern += ']';
        } else {
          pattern += c;
        }
      }
      gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

// The default path: a folder starts there; a file path starts in its folder with its name.
void set_default_path(GtkFileChooser* chooser, const std::optional<std::string>& path, bool save) {
  // No path, or an empty one, keeps GTK's own starting folder.
  if (!path || path->empty()) return;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path given(*path);
  // A path that cannot be examined counts as not a folder; ec is not reported.
  if (fs::is_directory(given, ec)) {
    gtk_file_chooser_set_current_folder(chooser, given.c_str());
    return;
  }
  if (given.has_parent_path() && fs::is_directory(given.parent_path(), ec)) {
    gtk_file_chooser_set_current_folder(chooser, given.parent_path().c_str());
  }
  // Only a save dialog suggests a name, and it does so even when the parent folder was not found.
  if (save && given.has_filename()) {
    gtk_file_chooser_set_current_name(chooser, given.filename().c_str());
  }
}

struct Chosen {
  bool accepted = false;
  std::vector<std::string> paths;
};

Result<Chosen, std::string> run_chooser(const FileDialogOptions& options,
                                        GtkFileChooserAction action, const char* accept) {
  GtkWindow* parent = find_host_window(options.window_label);
  if (parent == nullptr) {
    return make_unexpected(fmt::format("window `{}` not found", options.window_label));
  }
  // An empty title passes null instead of an empty string.
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      options.title.empty() ? nullptr : options.title.c_str(), parent, action, "_Cancel",
      GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  const bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // A save dialog always picks one file, whatever options.multiple says.
  gtk_file_chooser_set_select_multiple(chooser, options.multiple && !save);
  add_filters(chooser, options.filters);
  set_default_path(chooser, options.default_path, save);

  Chosen chosen;
  // Any response other than accept, including closing the dialog, counts as a cancel.
  chosen.accepted = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
  if (chosen.accepted) {
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = files; item != nullptr; item = item->next) {
      chosen.paths.emplace_back(static_cast<char*>(item->data));
    }
    // Each name has been copied into paths before the list and its strings are freed.
    g_slist_free_full(files, g_free);
  }
  // The dialog is destroyed on both paths, so none outlives the call.
  gtk_widget_destroy(dialog);
  return chosen;
}

}  // namespace

Result<std::optional<std::vector<std::string>>, std::string> GtkDialogs::open(
    const FileDialogOptions& options) {
  KORVO_ASSIGN_OR_RETURN(Chosen chosen,
                         run_chooser(options,
                                     options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                       : GTK_FILE_CHOOSER_ACTION_OPEN,
                                     "_Open"));
  // An accepted dialog with nothing chosen is reported like a cancel: success with no paths.
  if (!chosen.accepted || chosen.paths.empty()) return std::nullopt;
  return std::move(chosen.paths);
}

Result<std::optional<std::string>, std::string> GtkDialogs::save(const FileDialogOptions& options) {
  KORVO_ASSIGN_OR_RETURN(Chosen chosen,
                         run_chooser(options, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save"));
  if (!chosen.accepted || chosen.paths.empty()) return std::nullopt;
  // Only the first path matters, because multiple selection is turned off for a save.
  return std::move(chosen.paths.front());
}

}  // namespace korvo::platform
