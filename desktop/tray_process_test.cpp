// A launcher started before the panel, as log-in starts it: the real launcher
// program (Qt front end on a private X server, a private session bus), a tray
// that appears only after its start, and the icon that must then be shown. The
// trays are the test's own, laid out as a panel's: a StatusNotifierWatcher on the
// bus, and an X tray that takes the screen's _NET_SYSTEM_TRAY_S0 selection and
// waits for the icon's dock request.
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "desktop/testing/launcher_processes.h"
#include "desktop/testing/private_servers.h"
#include "desktop/testing/test_status_notifier_watcher.h"

namespace zevo::testing {
namespace {

// An X tray of the test's own: takes the tray selection and announces itself as
// a tray manager does; records the dock requests sent to it.
class TestXTray {
 public:
  explicit TestXTray(const std::string& display) {
    c_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c_)) return;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    selection_ = atom("_NET_SYSTEM_TRAY_S0");
    opcode_ = atom("_NET_SYSTEM_TRAY_OPCODE");
    manager_ = atom("MANAGER");
    window_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen_->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(c_);
  }
  ~TestXTray() { xcb_disconnect(c_); }

  void take() {
    xcb_set_selection_owner(c_, window_, selection_, XCB_CURRENT_TIME);
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = screen_->root;
    m.type = manager_;
    m.data.data32[0] = XCB_CURRENT_TIME;
    m.data.data32[1] = selection_;
    m.data.data32[2] = window_;
    xcb_send_event(c_, 0, screen_->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&m));
    xcb_flush(c_);
  }
  // A window asked to be docked (SYSTEM_TRAY_REQUEST_DOCK) since the last call.
  bool dockRequested() {
    bool asked = false;
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
        if (m->type == opcode_ && m->data.data32[1] == 0) asked = true;
      }
      std::free(e);
    }
    return asked;
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
  }

  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_atom_t selection_ = 0, opcode_ = 0, manager_ = 0;
};

class LateTray : public LauncherProcesses {
 protected:
  void SetUp() override {
    LauncherProcesses::SetUp();
    if (IsSkipped()) return;
    if (x_.display().empty()) GTEST_SKIP() << "Xvfb could not be started (install xvfb)";
    if (bus_.address().empty()) GTEST_SKIP() << "dbus-daemon could not be started (install dbus-daemon)";
    std::erase(env, std::string("ZEVO_UI=headless"));
    for (std::string v : {"ZEVO_UI=qt", "QT_QPA_PLATFORM=xcb"}) env.push_back(v);
    env.push_back("DISPLAY=" + x_.display());
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_.address());
    // The status icons, so that the X tray's icon has a picture to show.
    fs::copy(ZEVO_TEST_RESOURCES, launcherApp / "Contents/Resources", fs::copy_options::recursive);
  }
  bool logged(const std::string& text) {
    return waitReal([&] { return readFile(logFile()).find(text) != std::string::npos; });
  }

  PrivateXServer x_;
  PrivateSessionBus bus_;
};

TEST_F(LateTray, AStatusNotifierWatcherThatComesLaterGetsTheItem) {
  spawn({"-nonag"}, firstErr());
  ASSERT_TRUE(logged("No system tray is available")) << readFile(firstErr());
  EXPECT_EQ(readFile(logFile()).find("A system tray is now available"), std::string::npos);

  QDBusConnection host = QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), "late-host");
  TestStatusNotifierWatcher watcher(host);
  ASSERT_TRUE(watcher.appear());  // the panel starts
  EXPECT_TRUE(waitQt([&] { return !watcher.registered.isEmpty(); })) << readFile(firstErr());
  EXPECT_TRUE(logged("A system tray is now available: the ZEVO status menu is shown"));
  EXPECT_TRUE(watcher.registered.value(0).startsWith("org.kde.StatusNotifierItem-"));
  watcher.disappear();
  QDBusConnection::disconnectFromBus("late-host");
}

TEST_F(LateTray, AnXTrayThatComesLaterGetsTheIcon) {
  spawn({"-nonag"}, firstErr());
  ASSERT_TRUE(logged("No system tray is available")) << readFile(firstErr());

  auto tray = std::make_unique<TestXTray>(x_.display());
  tray->take();  // the panel starts
  EXPECT_TRUE(waitReal([&] { return tray->dockRequested(); })) << readFile(firstErr());
  EXPECT_TRUE(logged("A system tray is now available: the ZEVO status menu is shown"));

  tray.reset();  // the panel ends, and a new one starts
  tray = std::make_unique<TestXTray>(x_.display());
  tray->take();
  EXPECT_TRUE(waitReal([&] { return tray->dockRequested(); })) << readFile(firstErr());
  EXPECT_TRUE(waitReal([&] { return count(readFile(logFile()), "A system tray is now available") == 2; }));
}

}  // namespace
}  // namespace zevo::testing
