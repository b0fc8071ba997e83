/*
 * Opens its own Xlib connection and walks the root's children and grandchildren. It reads each
 * window's _NET_WM_NAME as UTF-8 and reports the windows whose title matches, together with
 * whether each is viewable. wait_viewable polls find until the number of viewable matches is
 * exactly the count asked for; request_close sends the window manager's WM_DELETE_WINDOW message.
 * open installs an error handler for every Xlib connection in the process, so a failed request on
 * a vanished window does not end it.
 */
#include "e2e/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <thread>

namespace korvo::e2e {
namespace {

// The header keeps the display as void*, so its users need not include Xlib; this cast restores
// the type.
Display* as_display(void* display) { return static_cast<Display*>(display); }

// A window of the program may go away between listing and reading it (a closed `control`): the
// request then fails with BadWindow, which must not end the test as Xlib's default handler does.
// Such a window reads as one without a title.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

std::string utf8_title(Display* display, Window window) {
  // Passing False creates the atom on the server if it does not exist yet, so the lookup always
  // yields an atom.
  const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length is counted in 32-bit units, so up to 16 KiB of title is read. A property of another
  // type or format, or a failed read, leaves the title empty.
  if (XGetWindowProperty(display, window, net_wm_name, 0, 4096, False, utf8, &type, &format, &count,
                         &left, &data) == Success &&
      data != nullptr) {
    // With format 8, count is the number of bytes.
    if (type == utf8 && format == 8) title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

// Top-level windows: the children of the root, and, under a window manager that reparents,
// their children.
void collect(Display* display, Window parent, int depth, std::vector<Window>& out) {
  Window root = 0;
  Window up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // A failed query, for example on a window already destroyed, adds nothing.
  if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return;
  for (unsigned int i = 0; i < count; ++i) {
    out.push_back(children[i]);
    // Starting from the root at depth 1, the walk covers the root's children and one level below
    // them, where a reparenting window manager places the client windows inside its frames.
    if (depth > 0) collect(display, children[i], depth - 1, out);
  }
  if (children != nullptr) XFree(children);
}

}  // namespace

Result<std::unique_ptr<X11Windows>, std::string> X11Windows::open(const std::string& name) {
  Display* display = XOpenDisplay(name.c_str());
  if (display == nullptr) return make_unexpected("cannot open the X display " + name);
  // The handler is process-wide and stays in place for every later Xlib call.
  XSetErrorHandler(&ignore_x_error);
  return std::unique_ptr<X11Windows>(new X11Windows(display));
}

X11Windows::~X11Windows() { XCloseDisplay(as_display(display_)); }

std::vector<X11Window> X11Windows::find(const std::string& title) {
  Display* display = as_display(display_);
  std::vector<Window> windows;
  collect(display, DefaultRootWindow(display), 1, windows);
  std::vector<X11Window> found;
  for (const Window window : windows) {
    if (utf8_title(display, window) != title) continue;
    XWindowAttributes attributes{};
    // IsViewable requires the window and all of its ancestors to be mapped. If the attributes
    // cannot be read, the window counts as not viewable.
    const bool viewable = XGetWindowAttributes(display, window, &attributes) != 0 &&
                          attributes.map_state == IsViewable;
    found.push_back(X11Window{window, title, viewable});
  }
  return found;
}

bool X11Windows::wait_viewable(const std::string& title, std::size_t count,
                               std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    std::size_t viewable = 0;
    for (const X11Window& window : find(title)) viewable += window.viewable ? 1 : 0;
    // The match must be exact, so extra viewable windows keep the loop waiting; a count of 0 waits
    // until no matching window is shown.
    if (viewable == count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The loop re-checks the deadline after each 20 ms sleep, so it can overrun the timeout by one
    // poll of find.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Result<void, std::string> X11Windows::request_close(std::uint64_t window) {
  Display* display = as_display(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // As the WM_DELETE_WINDOW protocol lays out, l[0] holds the protocol atom and l[1] holds the
  // timestamp.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // NoEventMask delivers the event to the client that created the window. A zero return means the
  // event could not be converted, not that the window refused it.
  if (XSendEvent(display, window, False, NoEventMask, &event) == 0) {
    return make_unexpected(std::string("the close request was not sent"));
  }
  // Nothing else on this connection may flush soon, so the request is pushed out now.
  XFlush(display);
  return {};
}

}  // namespace korvo::e2e
