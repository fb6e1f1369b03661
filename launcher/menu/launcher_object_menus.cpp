// The launcher object's status menu and orientation prompt: it creates them with
// its own fields and operations, and hands the link's, the launch code's and the
// start-at-login code's calls on to them.
#include "launcher/menu/launcher_menus.h"
#include "launcher/platform/curl_http_client.h"
#include "launcher/platform/headless_orientation_window.h"
#include "launcher/platform/headless_status_item.h"
#include "launcher/ui/orientation.h"
#include "launcher/zevo_launcher.h"

namespace zevo {

// Gives the launcher object its status menu and orientation window, and forwards later calls to
// them. Any status item, orientation window or HTTP client missing from env_ is replaced by an
// owned fallback, then both objects are built with callbacks into this launcher. The forwarding
// methods dereference menus_ or orientation_ without a check, so createMenus must have run first.
// Because the callbacks capture this, neither object may call them once the launcher is gone.
void ZEVOLauncher::createMenus() {
  if (!env_.statusItem) {
    ownStatusItem_ = std::make_unique<HeadlessStatusItem>();
    env_.statusItem = ownStatusItem_.get();
  }
  if (!env_.orientationWindow) {
    ownOrientationWindow_ = std::make_unique<HeadlessOrientationWindow>();
    env_.orientationWindow = ownOrientationWindow_.get();
  }
  if (!env_.http) {
    ownHttp_ = std::make_unique<CurlHttpClient>();
    env_.http = ownHttp_.get();
  }
  // The status item and the HTTP client are dereferenced here, so the fallbacks above must already
  // be in place.
  menus_ = std::make_unique<LauncherMenus>(MenuEnvironment{
      env_.loop,
      env_.ui,
      env_.log,
      *env_.statusItem,
      *env_.http,
      env_.settings,
      ZEVO,
      ZEVOConfig.debug,
      ZEVOConfig.showAllUsers,
      dndTime,
      [this](const std::vector<std::string>& fields) { sendZEVOCommand(fields); },
      [this] { return ZEVODied(); },
      [this] { return startAtLogin(); },
      [this] { return launcherVersion(); },
      [this] { ZEVOConfig.refresh(); },
      [this] { ZEVOConfig.save(); },
      [this] { mnuOpenZEVO_Click(); },
      [this] { mnuRestartZEVO_Click(); },
      [this] { mnuStartAtLogin_Click(); },
      [this] { mnuExit_Click(); },
  });
  orientation_ = std::make_unique<ZOrientation>(
      *env_.orientationWindow, env_.log,
      ZOrientation::Hooks{[this] { return ZEVODied(); },
                          [this] { restoreZEVOAutoLaunch(false, false, true, std::nullopt); },
                          [this] { gotoOrientation(); }, [this] { takeTheRisk(); }});
}

void ZEVOLauncher::initialiseMenus() { menus_->initialiseMenus(); }
void ZEVOLauncher::updateTrayIcon() { menus_->updateTrayIcon(); }

void ZEVOLauncher::ZEVODiedStateChanged(bool died) {
  if (died) {
    menus_->clientGone();
  } else {
    menus_->clientConnected();
  }
  // Runs for both directions, and only after the menu has handled the change, so the icon is not
  // drawn from the previous state.
  updateTrayIcon();
}

// Sets the mark only: setChecked runs no entry action, so showing the state does not count as the
// user choosing the entry.
void ZEVOLauncher::showStartAtLoginChecked(bool checked) { menus_->entries().mnuStartWithWindows->setChecked(checked); }

void ZEVOLauncher::ZNCommandHandler_INFO_version(const std::vector<std::string>& f) { menus_->ZNCommandHandler_INFO_version(f); }
void ZEVOLauncher::ZNCommandHandler_INFO_currentLoc(const std::vector<std::string>& f) { menus_->ZNCommandHandler_INFO_currentLoc(f); }
void ZEVOLauncher::ZNCommandHandler_INFO_orgs(const std::vector<std::string>& f) { menus_->ZNCommandHandler_INFO_orgs(f); }
void ZEVOLauncher::ZNCommandHandler_INFO_zevrooms(const std::vector<std::string>& f) { menus_->ZNCommandHandler_INFO_zevrooms(f); }
void ZEVOLauncher::ZNCommandHandler_INFO_users(const std::vector<std::string>& f) { menus_->ZNCommandHandler_INFO_users(f); }

void ZEVOLauncher::showOrientationPrompt() { orientation_->show(); }

void ZEVOLauncher::gotoOrientation() {
  // The two fields are joined with "|" into one line, so the envelope travels as the argument of
  // the teleport command.
  sendZEVOCommand(std::vector<std::string>{
      "#ZEVO|teleport",
      "<vsx version=\"1.0\"><payload><![CDATA[<vrl><forum>ZEVO_Orientation</forum></vrl>]]></payload></vsx>"});
}

// The argument is stored before the restore call, so whatever that call starts can already see it.
void ZEVOLauncher::takeTheRisk() {
  postUpdateArg = "running|visible";
  restoreZEVOAutoLaunch(false, true, false, std::nullopt);
}

}  // namespace zevo
