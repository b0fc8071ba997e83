// StatusNotifierWatcher: the desktop's status-notifier watcher for end-to-end tests. It owns the
// name org.kde.StatusNotifierWatcher on a given session bus, takes the registration of tray items
// as a desktop panel's watcher does, and reads a registered item over the bus the way a panel
// would: its properties, and its menu through the item's com.canonical.dbusmenu object, whose
// entries it can also click.
//
// It serves on a thread of its own. Test support. Threads: any.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace korvo::e2e {

struct TrayMenuEntry {
  int id = 0;  // the menu's own id of the entry, for click()
  std::string label;
  bool enabled = true;
  bool visible = true;
  std::string type;  // "" for a standard entry, "separator"
  bool has_shortcut = false;
  bool has_children = false;
};

// What a panel sees of one item.
struct TrayItemView {
  std::string bus_name;  // the item's connection
  std::string path;      // its object
  std::string id;
  std::string title;
  std::string status;
  std::string icon_name;
  std::string icon_theme_path;
  std::string icon_description;
  std::string menu_path;
  std::vector<TrayMenuEntry> menu;  // the top level, in order
};

class StatusNotifierWatcher {
 public:
  static Result<std::unique_ptr<StatusNotifierWatcher>, std::string> start(
      const std::string& bus_address);
  ~StatusNotifierWatcher();

  // Waits until at least `count` items have registered.
  bool wait_for_items(std::size_t count, std::chrono::milliseconds timeout) const;
  std::size_t registered() const;
  // Reads the first registered item.
  Result<TrayItemView, std::string> item() const;
  // Waits until an item has registered and both it and its menu can be read, and reads it. An item
  // may register before its menu's object is on the bus; a panel reads the menu again when the
  // item announces its layout (LayoutUpdated), and so does this.
  Result<TrayItemView, std::string> wait_for_item(std::chrono::milliseconds timeout) const;
  // Clicks the entry with this label in the first item's menu, as a panel does when the user
  // chooses it.
  Result<void, std::string> click(const std::string& label) const;
  // The names of the item's methods, from its introspection data.
  Result<std::vector<std::string>, std::string> item_methods() const;

  struct Impl;

 private:
  explicit StatusNotifierWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvo::e2e
