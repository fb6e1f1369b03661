/*
 * Keeps present_ in step with the owner of the tray selection, using XFixes events on a private
 * xcb connection. The constructor either completes the whole setup or returns early with
 * connection_ null, which leaves present() false for good. Afterwards the socket notifier calls
 * readEvents(), which drains the queue and runs the callback on real changes.
 */
#include "desktop/xembed_tray_watcher.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QSocketNotifier>
#include <cstdlib>
#include <string>

namespace zevo {
namespace {

// The atom is created if it does not exist yet, so the selection can be watched before any tray
// has named it.
xcb_atom_t internAtom(xcb_connection_t* c, const std::string& name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
  xcb_atom_t atom = XCB_ATOM_NONE;
  if (reply) atom = reply->atom;
  std::free(reply);
  return atom;
}

xcb_window_t selectionOwner(xcb_connection_t* c, xcb_atom_t selection) {
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
  xcb_window_t owner = XCB_WINDOW_NONE;
  if (reply) owner = reply->owner;
  std::free(reply);
  return owner;
}

}  // namespace

XEmbedTrayWatcher::XEmbedTrayWatcher(std::function<void(bool)> changed, const std::string& display)
    : changed_(std::move(changed)) {
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
  if (!c || xcb_connection_has_error(c)) {
    // xcb_connect returns an object even when it fails, and that object must still be released.
    if (c) xcb_disconnect(c);
    return;
  }
  // The extension data belongs to the connection and must not be freed, unlike the version reply.
  // XFixes expects the version query before its other requests.
  const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
  xcb_xfixes_query_version_reply_t* version =
      xfixes && xfixes->present
          ? xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION,
                                                                       XCB_XFIXES_MINOR_VERSION),
                                           nullptr)
          : nullptr;
  if (!version) {
    xcb_disconnect(c);
    return;
  }
  std::free(version);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // For display ":0.1" screenNumber is 1: one step reaches the second screen, and the selection
  // below ends in S1.
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return;
  }
  const xcb_atom_t selection = internAtom(c, "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
  // Selected before the owner is queried, so that a tray arriving between the two steps still
  // produces an event.
  xcb_xfixes_select_selection_input(c, it.data->root, selection,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  connection_ = c;
  selectionEvent_ = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
  present_ = selectionOwner(c, selection) != XCB_WINDOW_NONE;
  notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
  xcb_flush(c);
  // Events that xcb read while waiting for a reply sit in its queue and no longer make the socket
  // readable. The callback can therefore run before the constructor returns.
  readEvents();  // what came with the replies
}

XEmbedTrayWatcher::~XEmbedTrayWatcher() {
  // The notifier goes first because xcb_disconnect closes the descriptor it watches.
  notifier_.reset();
  if (connection_) xcb_disconnect(connection_);
}

void XEmbedTrayWatcher::readEvents() {
  if (!connection_) return;
  // Every change is told, in order, also a tray that goes and comes back within
  // one read.
  auto set = [this](bool present) {
    // One tray directly replacing another leaves this true and gives no call.
    if (present == present_) return;
    present_ = present;
    if (changed_) changed_(present);
  };
  while (connection_) {
    xcb_generic_event_t* event = xcb_poll_for_event(connection_);
    if (!event) break;
    // The mask drops the bit that marks events sent by another client.
    bool ownerEvent = (event->response_type & 0x7f) == selectionEvent_;
    bool owned = ownerEvent && reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event)->owner != XCB_WINDOW_NONE;
    std::free(event);
    if (ownerEvent) set(owned);
  }
  if (connection_ && xcb_connection_has_error(connection_)) {  // the X server went: no tray from now on
    notifier_.reset();
    xcb_disconnect(connection_);
    connection_ = nullptr;
    set(false);
  }
}

}  // namespace zevo
