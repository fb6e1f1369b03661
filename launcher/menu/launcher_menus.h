#pragma once
// LauncherMenus: the status item and its menu: the icon and the check marks, the
// fixed commands (about, help, log, options), the presence lists that the client's
// "#INFO" messages fill (with the organisation directory's members), and
// do-not-disturb with its one pending end.
//
// Promises: every menu action sends the client's commands through
// MenuEnvironment::sendZEVOCommand; only the newest organisations message's
// directory fetch fills the organisation list (an older fetch that completes later
// is dropped, and so is one that completes after the client went away); a
// directory that fails leaves a system-log line and the list empty.
// Requires: main thread only; destroy before the environment's references.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "launcher/menu/menu_environment.h"
#include "launcher/menu/org_directory.h"
#include "launcher/menu/status_menu.h"

namespace zevo {

class Clock;

class LauncherMenus {
 public:
  explicit LauncherMenus(MenuEnvironment env);
  ~LauncherMenus();  // cancelPending()
  LauncherMenus(const LauncherMenus&) = delete;
  LauncherMenus& operator=(const LauncherMenus&) = delete;

  StatusMenu& entries() { return m_; }
  const StatusMenu& entries() const { return m_; }

  // --- Status item and menu ---
  // Creates the status item, attaches the menu, refreshes the icon. Without a
  // system tray it logs so and the launcher runs on.
  void initialiseMenus();
  void updateTrayIcon();
  // The menu is about to open: updateTrayIcon (the do-not-disturb title shows the
  // time left now), then updateMenuInfo.
  void menuWillOpen();
  void updateMenuInfo();
  void mnuShowLog_Click();
  void mnuHelp();
  void showABOUT();
  void debugMenuHandler(MenuEntry& sender);
  void mnuDebug_Click();
  void mnuShowAllUsers_Click();
  // The tool tip's do-not-disturb line: until when it lasts by the local clock
  // ("Do not disturb until 14:35"), or, without a clock, the entry's title with the
  // time left; "Do not disturb until next restart" without an end time.
  static std::string dndToolTip(const std::optional<RunLoop::TimePoint>& dndTime, RunLoop::TimePoint now,
                                const Clock* clock);
  // "Do not disturb%@" with its suffix, for an end time (or none: until restart).
  static std::string dndTitle(const std::optional<RunLoop::TimePoint>& dndTime, RunLoop::TimePoint now);
  // The about box's text for a client version (none or empty: not connected) and
  // the launcher's short version.
  static std::string aboutText(const std::optional<std::string>& clientVersion,
                               const std::string& launcherShortVersion);

  // --- The client's link state ---
  // The client went away: empties the presence lists, disables their parents and
  // mnuDND, and drops the result of a directory fetch still running. The caller
  // refreshes the icon.
  void clientGone();
  // The client's handshake succeeded: enables mnuDND.
  void clientConnected();

  // --- The client's "#INFO" messages ---
  void ZNCommandHandler_INFO_version(const std::vector<std::string>& fields);
  void ZNCommandHandler_INFO_currentLoc(const std::vector<std::string>& fields);
  void ZNCommandHandler_INFO_orgs(const std::vector<std::string>& fields);
  void ZNCommandHandler_INFO_zevrooms(const std::vector<std::string>& fields);
  void ZNCommandHandler_INFO_users(const std::vector<std::string>& fields);

  // --- Entry actions of the presence lists ---
  void orgMenuHandler(MenuEntry& sender);
  void zevroomMenuHandler(MenuEntry& sender);
  void userMenuPTClickHandler(MenuEntry& sender);
  void userMenuGTClickHandler(MenuEntry& sender);

  // --- Do-not-disturb ---
  void setDND(MenuEntry& sender);
  void DNDFinish();
  // Cancels the pending end of do-not-disturb (and so sends nothing); called by
  // the launcher's shutdown.
  void cancelPending();
  // When the timed do-not-disturb ends (on the run loop's clock); none while it is
  // off or runs until the next restart.
  const std::optional<RunLoop::TimePoint>& dndTime() const { return dndTime_; }

 private:
  // An option of the menu: re-read the file, flip `setting`, check `entry` to
  // match and save; when the save fails, back to the file's state.
  void toggleSetting(bool& setting, const MenuEntryPtr& entry);
  void addToZevroomMenu(const std::vector<std::string>& group);
  void fillOrgList(const std::vector<std::string>& fields, const OrgDirectory& directory);
  bool isDurationEntry(const MenuEntry& entry) const;
  void send(std::vector<std::string> fields) const;

  MenuEnvironment env_;
  StatusMenu m_;
  RunLoop::TimerId dndFinishTimer_ = 0;
  std::optional<RunLoop::TimePoint> dndTime_;
  // Counts organisations messages; a fetch fills the list only while its number
  // is still the newest.
  std::uint64_t orgsGeneration_ = 0;
  // Cleared on destruction so that a fetch completing later finds nobody.
  std::shared_ptr<LauncherMenus*> self_;
};

}  // namespace zevo
