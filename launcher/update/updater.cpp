#include "launcher/update/updater.h"

#include <algorithm>

#include "launcher/client/client_launcher.h"
#include "launcher/client/client_quit.h"
#include "launcher/client/versions.h"
#include "launcher/config/zevo_config.h"
#include "launcher/platform/client_processes.h"
#include "launcher/platform/progress_window.h"
#include "launcher/platform/ui.h"
#include "launcher/ui/log.h"
#include "launcher/update/update_rules.h"

namespace zevo {
namespace {

constexpr const char* kCouldNotInstallApp =
    "Sorry - we couldn't install ZEVO updates automatically. You might have to restart ZEVO to get it running again. "
    "Sorry!";
constexpr const char* kCouldNotQuitForLauncher =
    "Sorry - we couldn't install the new updates automatically. You may need to restart your computer to finish "
    "installing.";
constexpr const char* kMustDownload = "Updates need to be downloaded before you can use ZEVO. Click OK to begin.";
constexpr const char* kDamagedDownload =
    "Sorry - the ZEVO update could not be downloaded correctly, so ZEVO will go on in its current version. Please "
    "contact support via %@";

}  // namespace

Updater::Updater(Launcher launcher, UpdatePlatform platform, std::unique_ptr<UpdateInstallers> installers,
                 sUpdateChecker::Options checkOptions)
    : launcher_(std::move(launcher)),
      publicKey_(std::move(platform.publicKey)),
      checker_(launcher_.http, launcher_.loop, launcher_.log, platform.packageDirectory, publicKey_,
               [this] { return launcher_.config.server; }, checkOptions),
      download_(platform.downloader, platform.progressWindow, launcher_.log),
      installers_(std::move(installers)) {
  checker_.setDownload(&download_);
}

Updater::~Updater() { cancelPending(); }

std::string Updater::recoverInterruptedInstall() { return installers_->recoverInterruptedInstall(); }

void Updater::starting() {
  switch (publicKey_.state) {
    case UpdatePublicKeySetting::State::kNone:
      launcher_.log.log("Update packages are not signature-checked: no update public key is set");
      break;
    case UpdatePublicKeySetting::State::kKey:
      launcher_.log.log("Update packages must be signed with the update public key %@ (from the %@)",
                        {publicKey_.key->rawBase64(), publicKey_.source});
      break;
    case UpdatePublicKeySetting::State::kInvalid:
      launcher_.log.log("The update public key from the %@ is not valid (%@): every update package will be refused",
                        {publicKey_.source, publicKey_.error});
      break;
  }
}

void Updater::cancelPending() {
  ending_ = true;
  if (deferred_) launcher_.loop.cancelTimer(std::exchange(deferred_, 0));
  download_.abandon();
}

void Updater::checkAllVersions(bool skip, std::function<void()> completion, std::function<void()> answered) {
  checkAllVersionsAfter(skip, std::move(completion), Batch{}, std::move(answered));
}

void Updater::checkAllVersionsDeferred() { checkAllVersions(false, nullptr); }

void Updater::checkAllVersionsAfter(bool skip, std::function<void()> completion, Batch after,
                                    std::function<void()> answered) {
  if (ending_) return;
  if (deferred_) launcher_.loop.cancelTimer(std::exchange(deferred_, 0));
  if (skip) {
    if (completion) completion();
    if (answered) answered();
    return;
  }
  checker_.checkCurrentAppVersion(
      launcher_.versions.ZEVOImageVersion(), launcher_.versions.launcherVersion(),
      [this, completion = std::move(completion), after = std::move(after), answered = std::move(answered)] {
        if (ending_) return;
        decide(completion, after);
        if (answered) answered();
      });
}

int Updater::nextBatchCount(const Batch& after) const {
  for (const sUpdate* u : {&checker_.ZEVOAppUpdate, &checker_.ZEVOLauncherUpdate}) {
    if (!u->available || u->downloaded || !u->localPath || !u->remoteMD5) continue;
    if (std::find(after.packages.begin(), after.packages.end(), std::make_pair(*u->localPath, *u->remoteMD5)) !=
        after.packages.end())
      return after.count + 1;  // fetched by the last batch and still not right
  }
  return 1;
}

void Updater::runCompletion(const std::function<void()>& completion) {
  if (!completion) return;
  launcher_.log.DebugLog("\\- Executing cAV completion block@");
  completion();
}

void Updater::decide(const std::function<void()>& completion, const Batch& after) {
  sUpdate& A = checker_.ZEVOAppUpdate;
  sUpdate& L = checker_.ZEVOLauncherUpdate;
  Log& log = launcher_.log;
  ClientLauncher& client = launcher_.client;
  const int batches = nextBatchCount(after);
  bool installed = false;
  bool launcherNotInstalled = false;  // its installer failed: the launcher goes on

  if (A.shouldInstall) {
    client.setPostUpdateArg(client.genRestoreState());
    log.DebugLog("Storing current state for ZEVOAppUpdate: %@", {client.postUpdateArg()});
    launcher_.quit.ZEVOAppExit(std::nullopt);
    if (!A.downloaded) {
      if (batches > kMaxBatchesPerPackage) return giveUpForeground(completion);
      return startBatch(completion, true, batches);
    }
    if (launcher_.processes.clientRunning()) {
      launcher_.ui.MsgBox(kCouldNotInstallApp);
      launcher_.ZEVOLauncherExit();
      return;
    }
    if (!installers_->updateZEVOApp(A)) return;  // the launcher is ending
    installed = true;
  }

  if (L.shouldInstall && failedToInstall(L)) {
    log.log("Not installing the ZEVO Launcher update %@ again: it could not be installed",
            {L.localPath});
  } else if (L.shouldInstall) {
    if (!L.downloaded) {
      launcher_.quit.ZEVOAppExit(std::nullopt);
      if (batches > kMaxBatchesPerPackage) return giveUpForeground(completion);
      return startBatch(completion, true, batches);
    }
    if (!installed) {
      client.setPostUpdateArg(client.genRestoreState());
      log.DebugLog("Storing current state for ZEVOLauncherUpdate: %@", {client.postUpdateArg()});
    }
    if (!launcher_.quit.ZEVOAppExit(std::string(kCouldNotQuitForLauncher))) {
      launcher_.ZEVOLauncherExit();
      return;
    }
    log.log("Installing ZEVO Launcher update");
    if (!installers_->updateZEVOLauncher(L, client.postUpdateArg())) return;  // the launcher is ending
    // Not installed: the launcher goes on in its running version, the client
    // comes back as it was, and this package is not tried again.
    failedLauncherPackage_.emplace(L.localPath.value_or(""), L.remoteMD5.value_or(""));
    launcherNotInstalled = true;
  }

  if (installed || launcherNotInstalled) {
    log.DebugLog("Restoring ZEVO to: %@", {client.postUpdateArg()});
    launcher_.restoreZEVOAutoLaunch(false, true, false, std::nullopt);
  }

  if (!A.available && !L.available) {
    runCompletion(completion);
    return;
  }

  if ((A.available && !A.downloaded) || (L.available && !L.downloaded)) {
    if (batches > kMaxBatchesPerPackage) {
      log.log("An update package still does not match its digest after %d downloads: leaving it to the next check",
              {kMaxBatchesPerPackage});
    } else {
      log.DebugLog("Updates are available - starting download...");
      startBatch(nullptr, false, batches);
    }
  }

  std::int64_t wait = 0;
  if (A.available) {
    wait = A.installIn;
    log.DebugLog("Installing App Update in %d", {wait});
  }
  if (L.available && (wait > L.installIn || wait == 0)) {
    wait = L.installIn;
    log.DebugLog("Installing Launcher Update in %d", {wait});
  }
  if (wait > 0) schedule(wait);

  runCompletion(completion);
}

bool Updater::failedToInstall(const sUpdate& L) const {
  return failedLauncherPackage_ && L.localPath == failedLauncherPackage_->first &&
         L.remoteMD5 && sameDigest(L.remoteMD5, failedLauncherPackage_->second);
}

void Updater::schedule(std::int64_t seconds) {
  if (deferred_) launcher_.loop.cancelTimer(deferred_);
  deferred_ = launcher_.loop.scheduleOnce(std::chrono::seconds(seconds), [this] {
    deferred_ = 0;
    checkAllVersionsDeferred();
  });
}

void Updater::giveUpForeground(const std::function<void()>& completion) {
  for (const sUpdate* u : {&checker_.ZEVOAppUpdate, &checker_.ZEVOLauncherUpdate})
    if (u->available && !u->downloaded)
      launcher_.log.log("The %@ update package %@ still does not match its digest after %d downloads: giving up until the next check",
                        {u->type, u->localPath, kMaxBatchesPerPackage});
  launcher_.ui.MsgBox(formatText(kDamagedDownload, {launcher_.supportEmail}));
  if (completion) {
    runCompletion(completion);
    return;
  }
  ClientLauncher& client = launcher_.client;
  client.setPostUpdateArg(client.genRestoreState());
  launcher_.log.DebugLog("Restoring ZEVO to: %@", {client.postUpdateArg()});
  launcher_.restoreZEVOAutoLaunch(false, true, false, std::nullopt);
}

void Updater::downloadUpdate(std::function<void()> completion, bool showProgress) {
  startBatch(std::move(completion), showProgress, 1);
}

void Updater::startBatch(std::function<void()> completion, bool foreground, int count) {
  if (foreground) {
    launcher_.ui.MsgBox(kMustDownload);
    launcher_.log.DebugLog("ZEVO update downloading (foreground)...");
  } else {
    launcher_.log.DebugLog("ZEVO update downloading (background)...");
  }
  Batch batch;
  batch.count = count;
  for (const sUpdate* u : {&checker_.ZEVOAppUpdate, &checker_.ZEVOLauncherUpdate})
    if (u->available && !u->downloaded && u->localPath && u->remoteMD5)
      batch.packages.emplace_back(*u->localPath, *u->remoteMD5);

  download_.setOnProgress([this](std::int64_t, std::int64_t total, std::int64_t expected) {
    download_.window().setBytes(total, expected);
    download_.window().setProgress(static_cast<float>(total) / static_cast<float>(expected));
  });
  download_.setOnComplete([this, completion = std::move(completion), batch = std::move(batch)] {
    if (!download_.error()) checkAllVersionsAfter(false, completion, batch);
  });
  download_.startDownload(foreground);
}

}  // namespace zevo
