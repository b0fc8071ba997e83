// X11Windows: the program's top-level windows as the X server knows them, for end-to-end tests:
// found by title, whether they are shown, and the close request that a window manager sends
// when the user clicks a window's close button (WM_DELETE_WINDOW).
//
// It opens its own connection to the display it is given. Test support. Threads: one owner.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace korvo::e2e {

struct X11Window {
  std::uint64_t id = 0;
  std::string title;
  bool viewable = false;  // mapped, and so shown
};

class X11Windows {
 public:
  static Result<std::unique_ptr<X11Windows>, std::string> open(const std::string& display);
  ~X11Windows();
  X11Windows(const X11Windows&) = delete;
  X11Windows& operator=(const X11Windows&) = delete;

  // Every top-level window with exactly this title (_NET_WM_NAME, UTF-8), shown or not.
  std::vector<X11Window> find(const std::string& title);
  // Waits until `count` windows with this title are viewable (and none more).
  bool wait_viewable(const std::string& title, std::size_t count,
                     std::chrono::milliseconds timeout);
  // Asks the window to close, as a window manager does.
  Result<void, std::string> request_close(std::uint64_t window);

 private:
  explicit X11Windows(void* display) : display_(display) {}
  void* display_;  // Display*
};

}  // namespace korvo::e2e
