#include "launcher/zevo_launcher.h"

#include <utility>

#include "launcher/config/launch_options.h"
#include "launcher/link/peer_identity.h"
#include "launcher/platform/update/post_update_file.h"
#include "launcher/platform/ui.h"
#include "launcher/text/text_format.h"
#include "launcher/text/utf8.h"
#include "launcher/ui/log.h"

namespace zevo {

ZEVOLauncher::ZEVOLauncher(LauncherPlatform platform, Log& log, Settings settings, std::vector<std::string> arguments,
                           const UpdateCheckFactory& makeUpdateCheck)
    : platform_(platform),
      log_(log),
      settings_(std::move(settings)),
      arguments_(std::move(arguments)),
      ZEVOConfig_(log, platform.files, platform.processes),
      link_(platform.loop, *this, settings_, log),
      menus_(menuEnvironment()),
      orientation_(platform.orientationWindow, log,
                   ZOrientation::Hooks{[this] { return link_.ZEVODied(); },
                                       [this] { restoreZEVOAutoLaunch(false, false, true, std::nullopt); },
                                       [this] { client_.gotoOrientation(); }, [this] { client_.takeTheRisk(); }}),
      quit_(platform.loop, link_, platform.processes, platform.ui),
      versions_(platform.processes, log),
      client_(platform.processes, link_, quit_, ZEVOConfig_, ZEVO_, platform.ui, log,
              ClientLauncher::Hooks{
                  [this](bool a, bool r, bool o, const std::optional<std::string>& z) {
                    restoreZEVOAutoLaunch(a, r, o, z);
                  },
                  [this] { orientation_.show(); }, [this] { ZEVOLauncherExit(); }}),
      startAtLogin_(platform.processes, platform.defaults, platform.ui, log,
                    [this](bool on) { menus_.entries().mnuStartWithWindows->setChecked(on); }),
      updates_(makeUpdateCheck(*this)) {
  startAtLogin_.applyStoredChoice();
}

MenuEnvironment ZEVOLauncher::menuEnvironment() {
  return MenuEnvironment{
      platform_.loop,
      platform_.ui,
      log_,
      platform_.statusItem,
      platform_.http,
      settings_,
      ZEVO_,
      ZEVOConfig_.debug,
      ZEVOConfig_.showAllUsers,
      [this](const std::vector<std::string>& fields) { link_.sendZEVOCommand(fields); },
      [this] { return link_.ZEVODied(); },
      [this] { return startAtLogin_.startAtLogin(); },
      [this] { return versions_.launcherShortVersion(); },
      [this] { ZEVOConfig_.refresh(); },
      [this] { return ZEVOConfig_.save(); },
      [this] { client_.mnuOpenZEVO_Click(); },
      [this] { client_.mnuRestartZEVO_Click(); },
      [this] { startAtLogin_.mnuStartAtLogin_Click(); },
      [this] { mnuExit_Click(); },
      platform_.clock,
  };
}

ZEVOLauncher::~ZEVOLauncher() { shutdown(); }

bool ZEVOLauncher::readPostUpdateFile() {
  // The file lives in a directory anyone can write: only a small regular file of
  // our own is read (see PostUpdateFile).
  PostUpdateFile file(settings_.postUpdateFile);
  PostUpdateFile::Taken taken = file.take();
  switch (taken.status) {
    case PostUpdateFile::Taken::Status::Absent:
      return false;
    case PostUpdateFile::Taken::Status::Refused:
      log_.log("Not reading the post-update file %@: %@ (%@)",
               {file.path(), taken.reason, taken.removed ? "removed" : "left alone"});
      return false;
    case PostUpdateFile::Taken::Status::Read:
      break;
  }
  if (isValidUtf8(taken.bytes)) {
    client_.setPostUpdateArg(std::move(taken.bytes));
  } else {
    client_.setPostUpdateArg(std::nullopt);
    log_.log("The post-update file %@ is not UTF-8 text: restoring without a state", {file.path()});
  }
  log_.Console("postUpdateArg %@", {client_.postUpdateArg()});
  return true;
}

void ZEVOLauncher::start() {
  // An update install cut off in an earlier run is finished or rolled back first.
  const std::string recovered = updates_->recoverInterruptedInstall();
  log_.log("-----");
  log_.log("%@ starting", {versions_.launcherVersion()});
  if (!recovered.empty()) log_.log("%@", {recovered});
  updates_->starting();

  if (!ZEVOConfig_.ensure()) platform_.ui.MsgBox("Couldn't load ZEVO configuration file. Please contact ZEVO support.");
  ZEVOConfig_.refresh();
  for (auto& check : std::exchange(checksBeforeConfiguration_, {})) check();
  menus_.updateTrayIcon();

  client_.setAutoLaunch(true);
  log_.DebugLog("Command line args: %d", {arguments_.size()});

  bool restore = readPostUpdateFile();

  LaunchOptions options = LaunchOptions::parse(arguments_);
  for (const std::string& line : options.debugLines) log_.DebugLog("%@", {line});
  for (const std::string& line : options.problems) log_.log("%@", {line});
  if (options.noAuto) client_.setAutoLaunch(false);
  if (options.restoreState) {
    client_.setPostUpdateArg(options.restoreState);
    restore = true;
  }

  if (options.zblPath && !options.zblPath->empty()) restoreZEVOAutoLaunch(false, false, false, options.zblPath);

  menus_.initialiseMenus();
  tmrCheckUpdates =
      platform_.loop.scheduleRepeating(std::chrono::seconds(3600), [this] { updates_->checkAllVersionsDeferred(); });

  if (!options.noNag && !startAtLogin_.startAtLogin()) startAtLogin_.nagAutoStart();

  link_.startSocket();
  socketStarted_ = true;
  runDueDecisions();  // openings whose check answered before the socket listened
  startOpening_ = false;
  if (startOpenedFile_) {
    // The file's opening starts the client with it (or loads it into the client
    // a restore brings back): the start opens nothing more, so it neither starts
    // a second client nor sends the file again.
    log_.DebugLog("A file was opened on this start: ZEVO is opened with it");
    if (restore) restoreZEVOAutoLaunch(client_.autoLaunch(), true, false, std::nullopt);
    return;
  }
  restoreZEVOAutoLaunch(client_.autoLaunch(), restore, false, options.zblPath);
}

void ZEVOLauncher::shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  if (tmrCheckUpdates) platform_.loop.cancelTimer(tmrCheckUpdates);
  tmrCheckUpdates = 0;
  if (tmrPortHeldBox_) platform_.loop.cancelTimer(tmrPortHeldBox_);
  tmrPortHeldBox_ = 0;
  updates_->cancelPending();
  checksBeforeConfiguration_.clear();
  decisions_.clear();
  menus_.cancelPending();
  link_.closeStreams();
  link_.closeServerSocket();
}

void ZEVOLauncher::ZEVOLauncherExit() { platform_.ui.requestQuit(); }

void ZEVOLauncher::mnuExit_Click() {
  if (platform_.ui.confirm("Sure you want to exit ZEVO?")) quitClientAndExit();
}

void ZEVOLauncher::quitClientAndExit() {
  quit_.ZEVOAppExit(std::nullopt);
  ZEVOLauncherExit();
}

void ZEVOLauncher::restoreZEVOAutoLaunch(bool autoLaunch, bool restoreLaunch, bool goOrientation,
                                         const std::optional<std::string>& zblFile) {
  auto decision = std::make_shared<PendingDecision>();
  decision->open = [this, autoLaunch, restoreLaunch, goOrientation, zbl = zblFile] {
    client_.openOrRestore(autoLaunch, restoreLaunch, goOrientation, zbl);
  };
  decision->restore = restoreLaunch;
  decisions_.push_back(decision);
  if (startOpening_ && zblFile && !zblFile->empty()) startOpenedFile_ = true;
  auto check = [this, restoreLaunch, decision] {
    updates_->checkAllVersions(
        restoreLaunch,
        [this, decision] {
          decision->due = true;
          runDueDecisions();
        },
        [this, decision] {
          decision->answered = true;
          runDueDecisions();
        });
  };
  // The check asks the configured server about the installed versions: an opening
  // asked for before the start has read the configuration (a file opened on the
  // launch) makes its check once the start has (and has dealt with an install cut
  // off earlier). Until then the link does not listen either.
  if (!ZEVOConfig_.hasBeenRead() && !link_.listening()) {
    checksBeforeConfiguration_.push_back(std::move(check));
    return;
  }
  check();
}

void ZEVOLauncher::runDueDecisions() {
  // A client started before the link listens could not link: before start has
  // opened the socket, every decision waits for it; while another user holds the
  // port, a client would link to them. Once shut down, nothing opens.
  if (shutDown_ || (!socketStarted_ && !link_.listening()) || link_.portHeldByAnotherUser()) return;
  // In the order they were asked for: a decision whose check is still under way
  // holds back the later ones (an opened file is not overtaken by the start's own
  // opening); one whose check answered but whose flow was postponed (a download in
  // front of the user) or ended holds back nothing. A restore makes no check and
  // runs at once (the restore after an installation is part of the flow that
  // installed it, and comes before that flow's own opening).
  bool heldBack = false;
  for (auto it = decisions_.begin(); it != decisions_.end();) {
    std::shared_ptr<PendingDecision> decision = *it;
    if (decision->due && (decision->restore || !heldBack)) {
      decisions_.erase(it);
      decision->open();  // may ask for, or run, further decisions
      it = decisions_.begin();
      heldBack = false;
      continue;
    }
    if (!decision->answered) heldBack = true;
    ++it;
  }
}

void ZEVOLauncher::ZEVODiedStateChanged(bool died) {
  if (died) {
    menus_.clientGone();
  } else {
    menus_.clientConnected();
  }
  menus_.updateTrayIcon();
}

void ZEVOLauncher::linkPortHeldByAnotherUser(std::optional<std::uint32_t> uid) {
  if (toldPortHeld_) return;
  toldPortHeld_ = true;
  const int port = settings_.linkPort;
  const std::string text =
      uid ? formatText("ZEVO cannot start yet: 127.0.0.1:%d, where ZEVO and its launcher talk, is held by another "
                       "user (%@). ZEVO will start when the port is free.",
                       {port, describeUser(*uid)})
          : formatText("ZEVO cannot start yet: 127.0.0.1:%d, where ZEVO and its launcher talk, is held by another "
                       "program. ZEVO will start when the port is free.",
                       {port});
  // Not from inside the link's try: the box is modal.
  tmrPortHeldBox_ = platform_.loop.scheduleOnce(RunLoop::Duration(0), [this, text] {
    tmrPortHeldBox_ = 0;
    platform_.ui.MsgBox(text);
  });
}

void ZEVOLauncher::ZNCommandHandler_INFO_version(const Fields& f) { menus_.ZNCommandHandler_INFO_version(f); }
void ZEVOLauncher::ZNCommandHandler_INFO_currentLoc(const Fields& f) { menus_.ZNCommandHandler_INFO_currentLoc(f); }
void ZEVOLauncher::ZNCommandHandler_INFO_orgs(const Fields& f) { menus_.ZNCommandHandler_INFO_orgs(f); }
void ZEVOLauncher::ZNCommandHandler_INFO_zevrooms(const Fields& f) { menus_.ZNCommandHandler_INFO_zevrooms(f); }
void ZEVOLauncher::ZNCommandHandler_INFO_users(const Fields& f) { menus_.ZNCommandHandler_INFO_users(f); }

}  // namespace zevo
