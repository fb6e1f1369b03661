// LauncherMenus: do-not-disturb, its entries and its one pending end.
#include "launcher/menu/launcher_menus.h"

namespace zevo {

// Entries are told apart by address, not by title or tag. mnuDND is left out because setDND treats
// it separately.
bool LauncherMenus::isDurationEntry(const MenuEntry& entry) const {
  return &entry == m_.mnuDND30.get() || &entry == m_.mnuDND60.get() || &entry == m_.mnuDND120.get() ||
         &entry == m_.mnuDNDRestart.get();
}

void LauncherMenus::cancelPending() {
  // Zero means that no end is pending, so a repeated call does nothing.
  if (dndFinishTimer_) env_.loop.cancelTimer(dndFinishTimer_);
  dndFinishTimer_ = 0;
}

void LauncherMenus::setDND(MenuEntry& sender) {
  // The old end goes before a new one can be scheduled, which keeps at most one pending.
  cancelPending();
  dndTime_.reset();
  auto scheduleFinish = [this](std::chrono::seconds delay) {
    dndFinishTimer_ = env_.loop.scheduleOnce(delay, [this] {
      // The timer has fired, so its id must not be cancelled later.
      dndFinishTimer_ = 0;
      DNDFinish();
    });
  };
  if (isDurationEntry(sender)) {
    bool on = !sender.checked();
    sender.setChecked(on);
    m_.mnuDND->setChecked(on);
    for (const MenuEntryPtr& e : {m_.mnuDND30, m_.mnuDND60, m_.mnuDND120, m_.mnuDNDRestart})
      if (e.get() != &sender) e->setChecked(false);
    if (m_.mnuDND->checked()) {
      std::chrono::seconds seconds(static_cast<long long>(sender.tag()) * 60);
      // Tag 30 gives 1800 seconds; tag 0 (until restart) sets neither an end time nor a timer.
      if (seconds.count() > 0) {
        dndTime_ = env_.loop.now() + seconds;
        scheduleFinish(seconds);
      }
      send({"#ZEVO|setDND", "True"});
      updateTrayIcon();
    } else {
      // A zero delay lets this action return before DNDFinish runs from the loop.
      scheduleFinish(std::chrono::seconds(0));
    }
    return;
  }
  if (&sender == m_.mnuDND.get() && m_.mnuDND->checked()) {
    for (const MenuEntryPtr& e : {m_.mnuDND, m_.mnuDND30, m_.mnuDND60, m_.mnuDND120, m_.mnuDNDRestart})
      e->setChecked(false);
    scheduleFinish(std::chrono::seconds(0));
  }
}

void LauncherMenus::DNDFinish() {
  for (const MenuEntryPtr& e : {m_.mnuDND, m_.mnuDND30, m_.mnuDND60, m_.mnuDND120, m_.mnuDNDRestart})
    e->setChecked(false);
  dndTime_.reset();
  send({"#ZEVO|setDND", "False"});
  updateTrayIcon();
}

}  // namespace zevo
