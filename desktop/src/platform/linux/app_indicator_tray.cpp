#include "platform/linux/app_indicator_tray.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace korvo::platform {
namespace {

namespace fs = std::filesystem;

// The icon's file name in the icon folder, without ".png": the name the item gives the desktop.
constexpr char kIconName[] = "korvo-tray";
// Shown when there is no image: the desktop's generic program icon.
constexpr char kNoImageIconName[] = "application-x-executable";

// A folder of this user's that no one else can write into, for the icon file that the desktop
// reads: in the runtime folder, which is private and emptied at logout.
std::optional<fs::path> icon_folder() {
  const fs::path folder = fs::path(g_get_user_runtime_dir()) / "korvo-tray";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 022) != 0) {
    return std::nullopt;
  }
  return folder;
}

// Writes the image as {folder}/korvo-tray.png (through a temporary file and one rename, so that
// the desktop never reads half a file) and answers the folder; nothing when it cannot.
std::optional<fs::path> write_icon(const TrayImage& image) {
  if (image.width < 1 || image.height < 1 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return std::nullopt;
  }
  std::optional<fs::path> folder = icon_folder();
  if (!folder) return std::nullopt;
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                               image.height, image.width * 4, nullptr, nullptr);
  const fs::path final_path = *folder / (std::string(kIconName) + ".png");
  const fs::path temp_path = *folder / (".korvo-tray." + std::to_string(::getpid()) + ".png");
  const gboolean saved = gdk_pixbuf_save(pixbuf, temp_path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!saved || ::rename(temp_path.c_str(), final_path.c_str()) != 0) {
    ::unlink(temp_path.c_str());
    return std::nullopt;
  }
  return folder;
}

// What a menu item's signal handler needs; owned by the item.
struct ItemTarget {
  std::string id;
  std::function<void(const std::string&)>* on_menu;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* target = static_cast<ItemTarget*>(data);
  if (*target->on_menu) (*target->on_menu)(target->id);
}

}  // namespace

Result<void, std::string> AppIndicatorTray::create(const TraySpec& spec, TrayHandlers handlers) {
  if (spec.id.empty()) return make_unexpected(std::string("the tray icon needs an id"));

  // AppIndicator connects to the session bus asynchronously, and now and then never registers
  // its item when it races a watcher already on the bus. With the connection opened here first it
  // finds it made. A desktop without a session bus gets the fallback icon.
  static GDBusConnection* const session_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  (void)session_bus;

  // The handlers live as long as the menu: until the process ends.
  auto* on_menu = new std::function<void(const std::string&)>(std::move(handlers.on_menu));

  // Labels go in as plain text: gtk_menu_item_new_with_label reads no mnemonic, so an "&" or "_"
  // is shown as the character it is.
  GtkWidget* menu = gtk_menu_new();
  for (const TrayMenuItem& item : spec.menu) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    auto* target = new ItemTarget{item.id, on_menu};
    g_signal_connect_data(
        widget, "activate", G_CALLBACK(on_item_activate), target,
        [](gpointer data, GClosure*) { delete static_cast<ItemTarget*>(data); }, GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    gtk_widget_show(widget);
  }

  const std::optional<fs::path> icon_dir =
      spec.image ? write_icon(*spec.image) : std::optional<fs::path>();
  if (icon_dir) {
    // Where no status-notifier host runs, AppIndicator's fallback icon looks the icon folder up in
    // the default icon theme's search path and reads past that list's end when it is not there:
    // put it there first.
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icon_dir->c_str());
  }
  AppIndicator* indicator =
      icon_dir ? app_indicator_new_with_path(spec.id.c_str(), kIconName,
                                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                             icon_dir->c_str())
               : app_indicator_new(spec.id.c_str(), kNoImageIconName,
                                   APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (indicator == nullptr) {
    gtk_widget_destroy(menu);
    delete on_menu;
    return make_unexpected(std::string("failed to create the tray icon"));
  }
  app_indicator_set_title(indicator, spec.tooltip.c_str());
  app_indicator_set_icon_full(indicator, icon_dir ? kIconName : kNoImageIconName,
                              spec.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  // The indicator keeps the menu; the indicator itself is kept for the rest of the process.
  (void)handlers.on_pointer;  // never called: see the header
  return {};
}

}  // namespace korvo::platform
