/*
 * Finds the main windows of a process on the X server and either asks the window manager to
 * activate the first or sets Motif hints on all of them. Both public calls open a Connection,
 * filter the top-level windows by process id, send their requests and then sync, because X errors
 * arrive later than the requests that cause them. The error flag and Xlib's error handler are
 * shared by the whole process, so two calls must not overlap.
 */
#include "zevolib/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdlib.h>

#include <vector>

namespace zevolib {
namespace {

// Global because Xlib passes no user data to an error handler. It is cleared when a connection
// opens and then covers every request made on it.
bool gXError = false;
// Xlib's default handler would end the process on an error such as a window that has just been
// destroyed.
int recordXError(Display*, XErrorEvent*) {
  gXError = true;
  return 0;
}

// One display connection with a private error handler, restored on close.
class Connection {
 public:
  Connection() {
    const char* display = getenv("DISPLAY");
    if (!display || !*display) return;
    dpy_ = XOpenDisplay(display);
    if (dpy_) {
      gXError = false;
      previous_ = XSetErrorHandler(recordXError);
    }
  }
  // The sync comes before the handler is restored, so late errors of this connection do not reach
  // the caller's handler.
  ~Connection() {
    if (!dpy_) return;
    XSync(dpy_, False);
    XSetErrorHandler(previous_);
    XCloseDisplay(dpy_);
  }
  Display* get() const { return dpy_; }

 private:
  Display* dpy_ = nullptr;
  int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

// Empty when the property is missing or has another type or format. Xlib returns 32-bit items as
// an array of longs, even where a long has 64 bits.
std::vector<unsigned long> property(Display* dpy, Window w, const char* name, Atom type) {
  std::vector<unsigned long> out;
  Atom actualType;
  int format;
  unsigned long count = 0, rest = 0;
  unsigned char* data = nullptr;
  Atom atom = XInternAtom(dpy, name, False);
  if (XGetWindowProperty(dpy, w, atom, 0, 1 << 16, False, type, &actualType, &format, &count, &rest,
                         &data) == Success &&
      data) {
    if (actualType == type && format == 32) {
      const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
      out.assign(values, values + count);
    }
    XFree(data);
  }
  return out;
}

std::vector<Window> topLevelWindows(Display* dpy) {
  Window root = DefaultRootWindow(dpy);
  std::vector<unsigned long> clients = property(dpy, root, "_NET_CLIENT_LIST", XA_WINDOW);
  // An empty list is treated like a missing one and falls through to the root's children.
  if (!clients.empty()) return std::vector<Window>(clients.begin(), clients.end());
  std::vector<Window> out;
  Window rootReturn, parent;
  Window* children = nullptr;
  unsigned n = 0;
  if (XQueryTree(dpy, root, &rootReturn, &parent, &children, &n) && children) {
    out.assign(children, children + n);
    XFree(children);
  }
  return out;
}

// The process's top-level windows that are not transient for another window.
std::vector<Window> mainWindowsOf(Display* dpy, pid_t pid) {
  std::vector<Window> out;
  for (Window w : topLevelWindows(dpy)) {
    // A window that does not state its process id cannot be matched and is left out.
    std::vector<unsigned long> wmPid = property(dpy, w, "_NET_WM_PID", XA_CARDINAL);
    if (wmPid.empty() || wmPid[0] != static_cast<unsigned long>(pid)) continue;
    Window owner = 0;
    if (XGetTransientForHint(dpy, w, &owner) && owner) continue;
    out.push_back(w);
  }
  return out;
}

bool supports(Display* dpy, const char* name) {
  Atom atom = XInternAtom(dpy, name, False);
  for (unsigned long a : property(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTED", XA_ATOM))
    if (a == atom) return true;
  return false;
}

}  // namespace

bool activateWindowOfProcess(pid_t pid) {
  Connection c;
  Display* dpy = c.get();
  if (!dpy || !supports(dpy, "_NET_ACTIVE_WINDOW")) return false;
  std::vector<Window> windows = mainWindowsOf(dpy, pid);
  if (windows.empty()) return false;
  XEvent ev = {};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = windows.front();
  ev.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 2;  // source: pager
  ev.xclient.data.l[1] = CurrentTime;
  ev.xclient.data.l[2] = 0;
  // With this mask the event goes to the client that manages the root's children, not to the
  // target window.
  Status sent = XSendEvent(dpy, DefaultRootWindow(dpy), False,
                           SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XSync(dpy, False);
  return sent != 0 && !gXError;
}

bool hideWindowButtonsOfProcess(pid_t pid) {
  Connection c;
  Display* dpy = c.get();
  if (!dpy) return false;
  std::vector<Window> windows = mainWindowsOf(dpy, pid);
  if (windows.empty()) return false;
  enum : long {
    kHintsFunctions = 1, kHintsDecorations = 2,
    kFuncResize = 2, kFuncMove = 4, kFuncClose = 32,
    kDecorBorder = 2, kDecorResize = 4, kDecorTitle = 8, kDecorMenu = 16,
  };
  // The sums are 3 (both fields count), 2 + 4 + 32 = 38 for the functions and 2 + 4 + 8 + 16 = 30
  // for the decorations; minimise and maximise are denied by leaving their bits out.
  long hints[5] = {kHintsFunctions | kHintsDecorations, kFuncResize | kFuncMove | kFuncClose,
                   kDecorBorder | kDecorResize | kDecorTitle | kDecorMenu, 0, 0};
  Atom atom = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
  for (Window w : windows)
    XChangeProperty(dpy, w, atom, atom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
  XSync(dpy, False);
  return !gXError;
}

}  // namespace zevolib
