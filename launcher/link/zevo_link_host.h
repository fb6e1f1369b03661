#pragma once
// ZEVOLinkHost: what the client link needs from the launcher object that owns it.
//
// The five ZNCommandHandler_INFO_* operations are the whole handler table: no other
// operation of the launcher can be reached from a line the client sends. The host
// also gives the link the client-state record it clears when the client goes away,
// and hears of every change between the connected and the died state (to refresh
// the menu entries and the tray icon).
// Requires: all calls arrive on the main thread; a handler may send commands and
// may even close the connection, the link copes with both.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launcher/config/zevo_state.h"

namespace zevo {

class ZEVOLinkHost {
 public:
  using Fields = std::vector<std::string>;

  virtual ~ZEVOLinkHost() = default;

  virtual void ZNCommandHandler_INFO_version(const Fields& fields) = 0;
  virtual void ZNCommandHandler_INFO_currentLoc(const Fields& fields) = 0;
  virtual void ZNCommandHandler_INFO_orgs(const Fields& fields) = 0;
  virtual void ZNCommandHandler_INFO_zevrooms(const Fields& fields) = 0;
  virtual void ZNCommandHandler_INFO_users(const Fields& fields) = 0;

  // The client-state record (`ZEVO` of the launcher object).
  virtual sZEVO& clientState() = 0;

  // Called by ZEVODiedStateChange after ZEVODied has changed, the heartbeat has
  // been started or stopped and (when `died`) the record's Version, ActiveOrg and
  // ActiveZevroom have been cleared: the host empties or enables its presence
  // entries and calls updateTrayIcon.
  virtual void ZEVODiedStateChanged(bool died) = 0;

  // The link's port is held by a socket that is not known to be the launcher's
  // user's: `uid` is its owner, nothing when the kernel does not tell. Called when
  // a try at listening first finds it so (and again when the holder changes);
  // the link goes on trying.
  virtual void linkPortHeldByAnotherUser(std::optional<std::uint32_t> uid) { (void)uid; }
  // The link's socket has started listening.
  virtual void linkListening() {}
};

}  // namespace zevo
