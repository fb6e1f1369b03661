#include "launcher/zevo_launcher.h"


#include "launcher/launch_options.h"
#include "launcher/menu/launcher_menus.h"
#include "launcher/platform/file_system.h"
#include "launcher/platform/http_client.h"
#include "launcher/platform/orientation_window.h"
#include "launcher/platform/status_item.h"
#include "launcher/platform/system_log.h"
#include "launcher/platform/ui.h"
#include "launcher/platform/user_defaults.h"
#include "launcher/text_format.h"
#include "launcher/ui/orientation.h"
#include "launcher/ui/log.h"
#include "launcher/utf8.h"

namespace zevo {
namespace {

ZEVOLauncher* sharedLauncher = nullptr;

}  // namespace

ZEVOLauncher::ZEVOLauncher(LauncherEnvironment env) : ZEVOConfig(env.log, env.files, env.processes), env_(std::move(env)) {
  createMenus();
  sharedLauncher = this;
  if (std::optional<bool> stored = env_.defaults.boolForKey("startAtLogin")) setStartAtLogin(*stored);
}

ZEVOLauncher::~ZEVOLauncher() {
  shutdown();
  if (sharedLauncher == this) sharedLauncher = nullptr;
}

ZEVOLauncher* ZEVOLauncher::sharedInstance() { return sharedLauncher; }

void ZEVOLauncher::shutdownShared() {
  if (!sharedLauncher) return;
  sharedLauncher->shutdown();
  sharedLauncher = nullptr;
}

bool ZEVOLauncher::readPostUpdateFile() {
  const std::string& path = env_.settings.postUpdateFile;
  if (!env_.files.exists(path)) return false;
  std::optional<std::string> text = env_.files.readFile(path);
  if (text && isValidUtf8(*text)) {
    postUpdateArg = std::move(text);
  } else {
    postUpdateArg.reset();
  }
  env_.files.remove(path);  // a failure means it is read again next start
  log().Console("postUpdateArg %@", {postUpdateArg});
  return true;
}

void ZEVOLauncher::start() {
  log().log("-----");
  log().log("%@ starting", {launcherVersion()});

  if (!ZEVOConfig.ensure())
    env_.ui.MsgBox("Couldn't load ZEVO configuration file. Please contact ZEVO support.");
  ZEVOConfig.refresh();
  updateTrayIcon();

  autoLaunch = true;
  log().DebugLog("Command line args: %d", {env_.arguments.size()});

  bool restore = readPostUpdateFile();

  LaunchOptions options = LaunchOptions::parse(env_.arguments);
  for (const std::string& line : options.debugLines) log().DebugLog("%@", {line});
  for (const std::string& line : options.problems) log().log("%@", {line});
  if (options.noAuto) autoLaunch = false;
  if (options.restoreState) {
    postUpdateArg = options.restoreState;
    restore = true;
  }

  if (options.zblPath && !options.zblPath->empty())
    restoreZEVOAutoLaunch(false, false, false, options.zblPath);

  initialiseMenus();
  tmrCheckUpdates = env_.loop.scheduleRepeating(std::chrono::seconds(3600), [this] { checkAllVersionsDeferred(); });

  if (!options.noNag && !startAtLogin()) nagAutoStart();

  startSocket();
  restoreZEVOAutoLaunch(autoLaunch, restore, false, options.zblPath);
}

void ZEVOLauncher::shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  if (tmrCheckUpdates) env_.loop.cancelTimer(tmrCheckUpdates);
  tmrCheckUpdates = 0;
  menus_->cancelPending();
  closeStreams();
  link_.closeServerSocket();
}

// ---- Client link: the link component does the work.
void ZEVOLauncher::startSocket() { link_.startSocket(); }
void ZEVOLauncher::closeStreams() { link_.closeStreams(); }
void ZEVOLauncher::sendZEVOCommand(const std::string& command) { link_.sendZEVOCommand(command); }
void ZEVOLauncher::sendZEVOCommand(const std::vector<std::string>& fields) { link_.sendZEVOCommand(fields); }
bool ZEVOLauncher::ZEVODied() const { return link_.ZEVODied(); }
// The presence entries are emptied here once the menu exists.

void ZEVOLauncher::ZEVOLauncherExit() { env_.ui.requestQuit(); }

void ZEVOLauncher::mnuExit_Click() {
  if (!env_.ui.confirm("Sure you want to exit ZEVO?")) return;
  ZEVOAppExit(std::nullopt);
  ZEVOLauncherExit();
}

}  // namespace zevo
