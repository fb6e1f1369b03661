// Window-manager requests against a private Xvfb server, with this test in the
// window manager's place: it announces _NET_ACTIVE_WINDOW, lists the client
// windows and receives the requests. Skipped where Xvfb is not installed.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

// After gtest: Xlib defines None, Bool and friends as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "zevolib/bundle_ids.h"
#include "zevolib/console.h"
#include "zevolib/test_bundle.h"
#include "zevolib/x11_windows.h"
#include "zevolib/zevolib.h"

extern char** environ;

namespace zevolib {
namespace {

using namespace zevolib::testing;

// Takes argv by value because the raw array points into these strings and needs writable
// characters. Programs are looked up on PATH; -1 means that nothing was started, otherwise the
// caller has to reap the child.
pid_t spawnProgram(std::vector<std::string> argv, posix_spawn_file_actions_t* actions = nullptr) {
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, raw[0], actions, nullptr, raw.data(), environ) != 0) return -1;
  return pid;
}

class X11Windows : public ::testing::Test {
 protected:
  // TearDown also runs after a skip or a failed assertion here, so the members start at values it
  // can recognise as "not started".
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 3 is what -displayfd names: Xvfb picks a free display itself and writes its
    // number there, followed by a newline.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    xvfb_ = spawnProgram({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "320x240x24"}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy closed, the read below sees the end of the pipe if Xvfb dies, instead
    // of blocking for good.
    close(fds[1]);
    ASSERT_GT(xvfb_, 0);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display";
    // The code under test opens its own connections from this variable; a number of "7" becomes
    // ":7".
    setenv("DISPLAY", (":" + number).c_str(), 1);
    dpy_ = XOpenDisplay(nullptr);
    ASSERT_NE(dpy_, nullptr);
    root_ = DefaultRootWindow(dpy_);
    // Selecting redirection on the root is what makes this connection the window manager, and it
    // is also what delivers the client messages sent to the root.
    XSelectInput(dpy_, root_, SubstructureRedirectMask | SubstructureNotifyMask);
    setSystemConsole([](const std::string&) {});
  }

  void TearDown() override {
    if (dpy_) XCloseDisplay(dpy_);
    for (pid_t pid : {child_, xvfb_}) {
      // The check matters: kill with -1 would signal every process this user may signal.
      if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
    setSystemConsole(nullptr);
    setBundleIdsForTesting("", "");
  }

  Atom atom(const char* name) { return XInternAtom(dpy_, name, False); }

  void announceActiveWindowSupport() {
    Atom supported = atom("_NET_ACTIVE_WINDOW");
    XChangeProperty(dpy_, root_, atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&supported), 1);
    // The code under test asks over another connection, so the property must have reached the
    // server before this returns.
    XSync(dpy_, False);
  }

  // Creates a window that claims to belong to pid, although this test owns it. It is never mapped;
  // being in the client list is enough. Each call rewrites the whole list in order of creation.
  Window windowOf(pid_t pid) {
    Window w = XCreateSimpleWindow(dpy_, root_, 0, 0, 10, 10, 0, 0, 0);
    unsigned long value = static_cast<unsigned long>(pid);
    XChangeProperty(dpy_, w, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
    clients_.push_back(w);
    XChangeProperty(dpy_, root_, atom("_NET_CLIENT_LIST"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(clients_.data()), int(clients_.size()));
    XSync(dpy_, False);
    return w;
  }

  // The next _NET_ACTIVE_WINDOW request that reached the window manager.
  std::optional<XClientMessageEvent> activationRequest() {
    std::optional<XClientMessageEvent> found;
    // XPending keeps the poll from blocking, as XNextEvent would on an empty queue. Other events,
    // such as those for the windows created here, are dropped, and of several waiting requests the
    // last one is kept. Nothing is returned when the wait times out.
    waitFor([&] {
      while (XPending(dpy_)) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        if (ev.type == ClientMessage && ev.xclient.message_type == atom("_NET_ACTIVE_WINDOW")) found = ev.xclient;
      }
      return found.has_value();
    });
    return found;
  }

  pid_t xvfb_ = -1, child_ = -1;
  Display* dpy_ = nullptr;
  Window root_ = 0;
  // Unsigned longs, so that the array can be passed to Xlib as 32-bit items as it is.
  std::vector<unsigned long> clients_;
  std::optional<TempDir> dir_;
};

TEST_F(X11Windows, ActivationIsAskedOfTheWindowManagerForTheProcesssWindow) {
  child_ = spawnProgram({"sleep", "60"});
  // Being first in the list, it would be activated if the process id were not compared.
  windowOf(getpid());  // somebody else's window first
  Window mine = windowOf(child_);
  EXPECT_FALSE(activateWindowOfProcess(child_)) << "no window manager announces support yet";
  announceActiveWindowSupport();
  // Support is announced by now, so only the missing window can make this fail.
  EXPECT_FALSE(activateWindowOfProcess(child_ + 100000)) << "no window of that process";
  ASSERT_TRUE(activateWindowOfProcess(child_));
  std::optional<XClientMessageEvent> request = activationRequest();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->window, mine);
  EXPECT_EQ(request->data.l[0], 2) << "as a pager, so it works while another application is active";
}

TEST_F(X11Windows, LaunchAppBringsARunningApplicationToTheFront) {
  dir_.emplace("zevolib-test");
  // The test's own pid in the identifier keeps it apart from that of another run at the same time.
  setBundleIdsForTesting("test.x11." + std::to_string(getpid()), "");
  const std::string app = makeBundle(dir_->str() + "/ZEVO.app", "test.x11." + std::to_string(getpid()));
  // Started as "sh <script>", the form in which the recording script counts as the bundle's
  // application.
  child_ = spawnProgram({"/bin/sh", app + "/Contents/MacOS/run"});
  announceActiveWindowSupport();
  // The script opens no window, so the test lists one on its behalf; the launch then has a running
  // application to bring forward.
  Window w = windowOf(child_);
  EXPECT_EQ(zevolib_launch_app(("test.x11." + std::to_string(getpid())).c_str()), 1);
  std::optional<XClientMessageEvent> request = activationRequest();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->window, w);
}

TEST_F(X11Windows, WindowButtonsHintKeepsOnlyMoveResizeAndClose) {
  child_ = spawnProgram({"sleep", "60"});
  EXPECT_FALSE(hideWindowButtonsOfProcess(child_)) << "no window yet";
  Window w = windowOf(child_);
  ASSERT_TRUE(hideWindowButtonsOfProcess(child_));
  Atom type;
  int format;
  unsigned long count, rest;
  unsigned char* data = nullptr;
  // The length of 5 counts 32-bit items, not bytes. Any type is accepted because the hint's type
  // is its own atom rather than a standard one.
  ASSERT_EQ(XGetWindowProperty(dpy_, w, atom("_MOTIF_WM_HINTS"), 0, 5, False, AnyPropertyType, &type, &format,
                               &count, &rest, &data),
            Success);
  // Stops the test before the indexing below could read past a shorter property.
  ASSERT_EQ(count, 5u);
  const long* hints = reinterpret_cast<const long*>(data);
  EXPECT_EQ(hints[0], 1 | 2);           // functions and decorations given
  EXPECT_EQ(hints[1], 2 | 4 | 32);      // resize, move, close
  EXPECT_EQ(hints[2] & (32 | 64), 0);   // no minimise, no maximise
  XFree(data);
}

}  // namespace
}  // namespace zevolib
