// LauncherMenus: construction, the status item, the icon and the fixed commands.
#include "launcher/menu/launcher_menus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "launcher/platform/clock.h"
#include "launcher/platform/status_item.h"
#include "launcher/platform/ui.h"
#include "launcher/text/text_format.h"
#include "launcher/ui/log.h"

namespace zevo {

// The actions and the timer callback hold this, so the object has to stay at its address; the
// class forbids copying for that reason too. self_ wraps the same pointer in a shared holder,
// which a callback can keep beyond the object's life and check for null.
LauncherMenus::LauncherMenus(MenuEnvironment env)
    : env_(std::move(env)), self_(std::make_shared<LauncherMenus*>(this)) {
  // The chosen entry is passed on because five entries share setDND, which has to know which of
  // them was chosen.
  auto bind = [this](const MenuEntryPtr& entry, void (LauncherMenus::*op)(MenuEntry&)) {
    entry->setAction([this, op](MenuEntry& sender) { (this->*op)(sender); });
  };
  auto bindPlain = [](const MenuEntryPtr& entry, std::function<void()> op) {
    // A callback the environment did not set leaves its entry without an action; calling an empty
    // std::function would throw.
    if (op) entry->setAction([op](MenuEntry&) { op(); });
  };
  bindPlain(m_.mnuOpenZEVO, env_.mnuOpenZEVO_Click);
  bindPlain(m_.mnuShowLog, [this] { mnuShowLog_Click(); });
  for (const MenuEntryPtr& e : {m_.mnuDND, m_.mnuDND30, m_.mnuDND60, m_.mnuDND120, m_.mnuDNDRestart})
    bind(e, &LauncherMenus::setDND);
  bindPlain(m_.mnuShowAllUsers, [this] { mnuShowAllUsers_Click(); });
  bindPlain(m_.mnuStartWithWindows, env_.mnuStartAtLogin_Click);
  bindPlain(m_.mnuLogDebug, [this] { mnuDebug_Click(); });
  bindPlain(m_.mnuAbout, [this] { showABOUT(); });
  bindPlain(m_.mnuHelp, [this] { mnuHelp(); });
  bindPlain(m_.mnuRestart, env_.mnuRestartZEVO_Click);
  bindPlain(m_.mnuExit, env_.mnuExit_Click);
}

LauncherMenus::~LauncherMenus() {
  // The pending timer's callback uses this, so it must be gone before the members are.
  cancelPending();
  *self_ = nullptr;
}

void LauncherMenus::send(std::vector<std::string> fields) const {
  if (env_.sendZEVOCommand) env_.sendZEVOCommand(fields);
}

void LauncherMenus::initialiseMenus() {
  env_.statusItem.setShownListener(
      [this] { env_.log.log("A system tray is now available: the ZEVO status menu is shown"); });
  if (!env_.statusItem.create()) {
    env_.log.log("No system tray is available: the ZEVO status menu cannot be shown");
    env_.log.log(
        "To get it, add a system tray to the desktop: an AppIndicator/StatusNotifier host (a desktop without one "
        "needs an AppIndicator/StatusNotifier extension). Until then, the actions of ZEVO in the applications menu "
        "(Open ZEVO, Show Log, Restart ZEVO, Exit) do what the status menu's entries do.");
  }
  env_.statusItem.setMenu(m_.menu, [this] { menuWillOpen(); });
  updateTrayIcon();
}

std::string LauncherMenus::dndTitle(const std::optional<RunLoop::TimePoint>& dndTime, RunLoop::TimePoint now) {
  std::string suffix;
  if (dndTime) {
    double seconds = std::chrono::duration<double>(*dndTime - now).count();
    // Adding one before truncating counts the minute under way. 44.5 minutes left give 45, and
    // exactly 30 give 31. Ten seconds past due give trunc(0.83) = 0, so neither hours nor minutes
    // are added and the suffix reads "(remaining)".
    long long minutes = static_cast<long long>(std::trunc(seconds / 60.0 + 1.0));
    long long hours = minutes / 60;
    long long rest = minutes - 60 * hours;
    suffix = " (";
    // The hours are plural from 120 minutes on. Each piece ends in a blank that parts it from the
    // next word, and zero minutes are left out: 60 gives "1 hour remaining".
    if (minutes >= 120) {
      suffix += formatText("%d hours ", {hours});
    } else if (minutes >= 60) {
      suffix += formatText("%d hour ", {hours});
    }
    if (rest > 0) suffix += formatText(rest == 1 ? "%d minute " : "%d minutes ", {rest});
    suffix += "remaining)";
  } else {
    suffix = " (until next restart)";
  }
  return formatText("Do not disturb%@", {suffix});
}

std::string LauncherMenus::dndToolTip(const std::optional<RunLoop::TimePoint>& dndTime, RunLoop::TimePoint now,
                                      const Clock* clock) {
  if (!dndTime) return "Do not disturb until next restart";
  if (!clock) return dndTitle(dndTime, now);
  // The end as the local clock will show it: now's time of day plus what is left,
  // to the nearest minute.
  const Clock::LocalTime local = clock->localNow();
  const double left = std::max(0.0, std::chrono::duration<double>(*dndTime - now).count());
  const long long seconds = 3600LL * local.hour + 60LL * local.minute + local.second + std::llround(left);
  const long long minuteOfDay = ((seconds + 30) / 60) % (24 * 60);
  char clockText[8];
  std::snprintf(clockText, sizeof clockText, "%02d:%02d", static_cast<int>(minuteOfDay / 60),
                static_cast<int>(minuteOfDay % 60));
  return formatText("Do not disturb until %@", {std::string(clockText)});
}

void LauncherMenus::updateTrayIcon() {
  m_.mnuLogDebug->setChecked(env_.debug);
  m_.mnuShowAllUsers->setChecked(env_.showAllUsers);
  m_.mnuStartWithWindows->setChecked(env_.startAtLogin && env_.startAtLogin());
  if (env_.ZEVODied && env_.ZEVODied()) {
    env_.statusItem.setImage("ZEVO Orvel 16 offline");
    env_.statusItem.setToolTip("ZEVO", "Not linked to the ZEVO app");
    return;
  }
  if (m_.mnuDND->checked()) {
    m_.mnuDND->setTitle(dndTitle(dndTime_, env_.loop.now()));
    env_.statusItem.setImage("ZEVO Orvel 16 DND");
    env_.statusItem.setToolTip(
        "ZEVO", formatText("Linked to the ZEVO app\n%@", {dndToolTip(dndTime_, env_.loop.now(), env_.clock)}));
    return;
  }
  m_.mnuDND->setTitle("Do not disturb");
  env_.statusItem.setImage("ZEVO Orvel 16");
  env_.statusItem.setToolTip("ZEVO", "Linked to the ZEVO app");
}

void LauncherMenus::menuWillOpen() {
  // The time left of do-not-disturb is brought up to date here too, not only when
  // a reply to the requests below arrives (which it may not).
  updateTrayIcon();
  updateMenuInfo();
}

void LauncherMenus::updateMenuInfo() {
  env_.log.DebugLog("Updating menus due to context menu opening...");
  // No answer is awaited: the lists keep their contents until the client's "#INFO" messages come
  // in.
  send({"#REQ|organisations"});
  send({"#REQ|zevrooms"});
  send({"#REQ|users"});
}

void LauncherMenus::mnuShowLog_Click() { env_.log.Show(); }

void LauncherMenus::mnuHelp() {
  std::string url = formatText("http://%@/help-frequently-asked-questions/", {env_.settings.helpHost});
  if (!env_.ui.openUrl(url)) env_.log.log("Could not open the help page %@", {url});
}

std::string LauncherMenus::aboutText(const std::optional<std::string>& clientVersion,
                                     const std::string& launcherShortVersion) {
  // An empty version is treated like none, so the box does not show a blank.
  std::string client = clientVersion && !clientVersion->empty() ? *clientVersion : "(not connected)";
  return formatText("Version Information:\n\nZEVO App %@\nZEVO Launcher %@", {client, launcherShortVersion});
}

void LauncherMenus::showABOUT() {
  env_.ui.MsgBox(aboutText(env_.ZEVO.Version, env_.launcherShortVersion ? env_.launcherShortVersion() : std::string()));
}

// The whole title goes out as one field, so an entry can hold a complete command line.
void LauncherMenus::debugMenuHandler(MenuEntry& sender) { send({sender.title()}); }

void LauncherMenus::mnuDebug_Click() { toggleSetting(env_.debug, m_.mnuLogDebug); }

void LauncherMenus::mnuShowAllUsers_Click() { toggleSetting(env_.showAllUsers, m_.mnuShowAllUsers); }

void LauncherMenus::toggleSetting(bool& setting, const MenuEntryPtr& entry) {
  // The file is read again first so that the flip starts from its value. If the file says true
  // while memory still says false, the result is false.
  if (env_.refreshConfig) env_.refreshConfig();
  setting = !setting;
  entry->setChecked(setting);
  // Without a saveConfig the change counts as saved.
  if (!env_.saveConfig || env_.saveConfig()) return;
  // Not written (the save has said why): the settings and their check marks go
  // back to what the file holds.
  setting = !setting;
  // The flip has been undone by hand already, so the old value is back even when there is no
  // refreshConfig. Refreshing the icon then sets the check marks from the settings.
  if (env_.refreshConfig) env_.refreshConfig();
  updateTrayIcon();
}

void LauncherMenus::clientGone() {
  ++orgsGeneration_;  // a directory fetch still running is for a client that is gone
  m_.clientGone();
}

void LauncherMenus::clientConnected() { m_.mnuDND->setEnabled(true); }

}  // namespace zevo
