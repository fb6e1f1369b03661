/*
 * Turns each answer of the update checker into action: quit the client, download, install, restore
 * it or wait. Control runs in a ring: checkAllVersionsAfter asks the checker, decide acts on the
 * two update records, startBatch hands missing packages to the download queue, and batchEnded
 * leads a successful batch back into checkAllVersionsAfter. The Batch passed round that ring
 * carries the count that ends it when a package keeps failing its digest. Continuations travel as
 * arguments, or wait in waiting_ while a batch runs. Once cancelPending has set ending_, no
 * further check or batch starts.
 */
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
constexpr const char* kDownloadFailed =
    "Sorry - the ZEVO update could not be downloaded (%@), so ZEVO will go on in its current version. Please "
    "contact support via %@";

// "30 minutes", "90 seconds".
std::string describeDuration(std::chrono::seconds d) {
  // Zero also divides by 60, so it is excluded and reads "0 seconds"; 1800 gives "30 minutes".
  if (d.count() % 60 == 0 && d.count() != 0) return std::to_string(d.count() / 60) + " minutes";
  return std::to_string(d.count()) + " seconds";
}

// An error's description as it reads inside a sentence: without its final stop.
std::string asClause(std::string text) {
  if (text.ends_with('.')) text.pop_back();
  // Covers an empty description and one that was just a stop, so the brackets in kDownloadFailed
  // are not left empty.
  return text.empty() ? std::string("no reason was given") : text;
}

}  // namespace

// Members are initialised in their declared order, so launcher_ and publicKey_ are ready when
// checker_ and download_ are built from them. The parameter launcher has been moved from by then
// and must not be read.
Updater::Updater(Launcher launcher, UpdatePlatform platform, std::unique_ptr<UpdateInstallers> installers,
                 sUpdateChecker::Options checkOptions)
    : launcher_(std::move(launcher)),
      publicKey_(std::move(platform.publicKey)),
      checker_(launcher_.http, launcher_.loop, launcher_.log, platform.packageDirectory, publicKey_,
               [this] { return launcher_.config.server; }, checkOptions),
      download_(platform.downloader, platform.progressWindow, launcher_.log),
      installers_(std::move(installers)) {
  checker_.setDownload(&download_);
  download_.setOnProgress([this](std::int64_t, std::int64_t total, std::int64_t expected) {
    download_.window().setBytes(total, expected);
    // The casts come before the division: in whole numbers, 1 MiB of 4 MiB would give 0 instead of
    // 0.25.
    download_.window().setProgress(static_cast<float>(total) / static_cast<float>(expected));
  });
  download_.setOnComplete([this] { batchEnded(); });
}

// The timers and callbacks hold a plain this, so they have to be stopped before the members go.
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

// Sets ending_ first, so that a check answered later returns without acting. The flag is not
// reset, which makes this final for the object. Waiting continuations are dropped, not run. A
// second call, such as the destructor's, finds both timer ids at 0 and cancels no timer twice.
void Updater::cancelPending() {
  ending_ = true;
  if (deferred_) launcher_.loop.cancelTimer(std::exchange(deferred_, 0));
  if (deadline_) launcher_.loop.cancelTimer(std::exchange(deadline_, 0));
  download_.abandon();
  waiting_.clear();
}

void Updater::checkAllVersions(bool skip, std::function<void()> completion, std::function<void()> answered) {
  checkAllVersionsAfter(skip, std::move(completion), Batch{}, std::move(answered));
}

void Updater::checkAllVersionsDeferred() { checkAllVersions(false, nullptr); }

// Cancels the deferred check even for a skip, which then leaves none pending. After a check,
// answered runs once decide returns, even if decide started a download and kept completion for
// later; when the launcher is ending, neither is run from here.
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

// Returns copies, so a batch can still be compared with the records after a fresh check has
// changed them.
std::vector<std::pair<std::string, std::string>> Updater::packagesToFetch() const {
  std::vector<std::pair<std::string, std::string>> packages;
  for (const sUpdate* u : {&checker_.ZEVOAppUpdate, &checker_.ZEVOLauncherUpdate})
    if (u->available && !u->downloaded && u->localPath && u->remoteMD5)
      packages.emplace_back(*u->localPath, *u->remoteMD5);
  return packages;
}

// One package left over from the last batch is enough to continue the chain. A first check has
// after.count 0 and no packages, giving 1; if the same path and digest are still missing
// afterwards, the result is 2, then 3, which exceeds kMaxBatchesPerPackage. A new digest makes a
// different pair and starts again at 1.
int Updater::nextBatchCount(const Batch& after) const {
  for (const auto& package : packagesToFetch())
    if (std::find(after.packages.begin(), after.packages.end(), package) != after.packages.end())
      return after.count + 1;  // fetched by the last batch and still not right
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
  // Must come before the count and the install branches, because it clears the flags they read.
  passOverFailedInstall(A);
  passOverFailedInstall(L);
  const int batches = nextBatchCount(after);
  bool installed = false;
  bool launcherNotInstalled = false;  // its installer failed: the launcher goes on

  if (A.shouldInstall) {
    // Taken before the quit, while the client can still be seen running with its organisation and
    // room.
    client.setPostUpdateArg(client.genRestoreState());
    log.DebugLog("Storing current state for ZEVOAppUpdate: %@", {client.postUpdateArg()});
    launcher_.quit.ZEVOAppExit(std::nullopt);
    if (!A.downloaded) {
      if (batches > kMaxBatchesPerPackage) return giveUpForeground(completion);
      return startBatch(completion, true, batches);
    }
    // The result of the quit above is not looked at, so this test is what keeps the installer from
    // replacing a client that still runs.
    if (launcher_.processes.clientRunning()) {
      launcher_.ui.MsgBox(kCouldNotInstallApp);
      launcher_.ZEVOLauncherExit();
      return;
    }
    if (!installers_->updateZEVOApp(A)) return;  // the launcher is ending
    installed = true;
  }

  if (L.shouldInstall) {
    if (!L.downloaded) {
      launcher_.quit.ZEVOAppExit(std::nullopt);
      if (batches > kMaxBatchesPerPackage) return giveUpForeground(completion);
      return startBatch(completion, true, batches);
    }
    // After a client install the state saved before its quit is kept; taking it again would record
    // a stopped client.
    if (!installed) {
      client.setPostUpdateArg(client.genRestoreState());
      log.DebugLog("Storing current state for ZEVOLauncherUpdate: %@", {client.postUpdateArg()});
    }
    // Here the result decides: if the client does not quit, the launcher ends without installing.
    if (!launcher_.quit.ZEVOAppExit(std::string(kCouldNotQuitForLauncher))) {
      launcher_.ZEVOLauncherExit();
      return;
    }
    log.log("Installing ZEVO Launcher update");
    if (!installers_->updateZEVOLauncher(L, client.postUpdateArg())) return;  // the launcher is ending
    // Not installed: the launcher goes on in its running version, the client
    // comes back as it was, and this package is not tried again.
    launcherNotInstalled = true;
  }

  // Both outcomes share one restore, so the client is not started twice when both apply.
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
      // No continuation goes with a background batch: it runs at the end of this method without
      // waiting for the download, and passing it on would run it a second time.
      startBatch(nullptr, false, batches);
    }
  }

  std::int64_t wait = 0;
  if (A.available) {
    wait = A.installIn;
    log.DebugLog("Installing App Update in %d", {wait});
  }
  // Here 0 means that no wait is known yet. With 3600 for the client and 600 for the launcher the
  // result is 600; with no client update the launcher's value is taken as it is.
  if (L.available && (wait > L.installIn || wait == 0)) {
    wait = L.installIn;
    log.DebugLog("Installing Launcher Update in %d", {wait});
  }
  if (wait > 0) schedule(wait);

  runCompletion(completion);
}

// Clearing available and shouldInstall takes the update out of every branch of decide: install,
// download and wait.
void Updater::passOverFailedInstall(sUpdate& update) {
  if (!update.available || !installers_->couldNotInstall(update)) return;
  launcher_.log.log("Not installing the ZEVO %@ update %@ again: it could not be installed",
                    {update.type, update.localPath});
  update.available = false;
  update.shouldInstall = false;
  update.downloaded = false;
}

void Updater::schedule(std::int64_t seconds) {
  if (deferred_) launcher_.loop.cancelTimer(deferred_);
  deferred_ = launcher_.loop.scheduleOnce(std::chrono::seconds(seconds), [this] {
    // The timer has fired, so its id is forgotten before the check, which would otherwise try to
    // cancel it.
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
  goOnInCurrentVersion(completion);
}

void Updater::foregroundDownloadFailed(const std::function<void()>& completion, const std::string& reason) {
  launcher_.log.log(
      "The ZEVO update could not be downloaded (%@): going on in the current version until the next check", {reason});
  launcher_.ui.MsgBox(formatText(kDownloadFailed, {reason, launcher_.supportEmail}));
  goOnInCurrentVersion(completion);
}

// Runs either the continuation or the restore, not both. A check from the deferred timer has no
// continuation, so there the restore brings the client back.
void Updater::goOnInCurrentVersion(const std::function<void()>& completion) {
  if (ending_) return;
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
  // The box announces a batch in front of the user once: not again for a request
  // that joins one.
  if (foreground) {
    if (!(download_.inProgress() && foregroundBatch_)) launcher_.ui.MsgBox(kMustDownload);
    launcher_.log.DebugLog("ZEVO update downloading (foreground)...");
  } else {
    launcher_.log.DebugLog("ZEVO update downloading (background)...");
  }
  // Tested after the message box, since cancelPending may have run while it was open; no timer or
  // download may start then.
  if (ending_) return;
  // A request joining with count 1 must not lower a retry already at 2, or the limit on batches
  // would start over.
  batch_.count = std::max(batch_.count, count);
  for (auto& package : packagesToFetch())
    if (std::find(batch_.packages.begin(), batch_.packages.end(), package) == batch_.packages.end())
      batch_.packages.push_back(std::move(package));
  if (completion) waiting_.push_back(std::move(completion));
  if (foreground) {
    foregroundBatch_ = true;
    // A joining request does not extend the deadline: it counts from the first foreground request,
    // even if the batch began earlier in the background.
    if (!deadline_) {
      const std::chrono::seconds limit = launcher_.foregroundDownloadDeadline;
      deadline_ = launcher_.loop.scheduleOnce(limit, [this, limit] {
        deadline_ = 0;
        download_.giveUp(formatText("it did not finish within %@", {describeDuration(limit)}));
      });
    }
  }
  // Comes last, when the batch, its continuations and the deadline are in place for batchEnded to
  // read.
  download_.startDownload(foreground);
}

void Updater::batchEnded() {
  if (deadline_) launcher_.loop.cancelTimer(std::exchange(deadline_, 0));
  // The batch's state is moved out and reset before anything else is called, because the fresh
  // check may start a new batch that fills the same fields.
  Batch batch = std::exchange(batch_, Batch{});
  std::vector<std::function<void()>> waiting = std::exchange(waiting_, {});
  const bool foreground = std::exchange(foregroundBatch_, false);
  std::function<void()> completion;
  if (waiting.size() == 1) {
    completion = std::move(waiting.front());
  } else if (!waiting.empty()) {
    // Holds the continuations by value, as they run after this method has returned, once the fresh
    // check has been decided.
    completion = [waiting = std::move(waiting)] {
      for (const auto& k : waiting) k();
    };
  }
  if (!download_.error()) {
    checkAllVersionsAfter(false, std::move(completion), std::move(batch));
    return;
  }
  // Failed or cancelled: in front of the user the client was quit for it, so it
  // comes back in its current version; the timers try again.
  if (foreground) foregroundDownloadFailed(completion, asClause(download_.error()->description));
}

}  // namespace zevo
