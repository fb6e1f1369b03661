#pragma once
// XEmbedTrayWatcher: watches the X screen's system-tray selection
// (_NET_SYSTEM_TRAY_S<screen>) on an X connection of its own, and tells whether a
// tray holds it: at once, and through `changed` whenever a tray takes the
// selection or its owner goes (XFixes selection events, no polling).
//
// Requires: a Qt event loop (the connection is watched with a QSocketNotifier);
// main thread only. Without an X display (or XFixes) it reports no tray, ever.

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;
struct xcb_connection_t;

namespace zevo {

class XEmbedTrayWatcher {
 public:
  // `display` as in DISPLAY (empty: the environment's).
  XEmbedTrayWatcher(std::function<void(bool present)> changed, const std::string& display = {});
  ~XEmbedTrayWatcher();
  XEmbedTrayWatcher(const XEmbedTrayWatcher&) = delete;
  XEmbedTrayWatcher& operator=(const XEmbedTrayWatcher&) = delete;

  bool present() const { return present_; }

 private:
  void readEvents();

  std::function<void(bool)> changed_;
  xcb_connection_t* connection_ = nullptr;
  unsigned selectionEvent_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool present_ = false;
};

}  // namespace zevo
