#pragma once
// Updater: the launcher's updater part. It owns the update checker with its two
// records, the download queue and the installers, and turns every check's answer
// into action (the update decision): install what is due and downloaded (after
// quitting the client), download in front of the user what must be installed now,
// download the rest in the background, schedule one deferred check for the
// shortest announced wait, and hand over to the caller's continuation.
//
// Promises (beyond UpdateCheck's):
// - checkAllVersions first cancels the pending deferred check; with `skip` it runs
//   the continuation at once, otherwise after the check and its decision. A
//   continuation is not run when a foreground download is started (the fresh check
//   after a successful batch runs it), and not at all after a failed or cancelled
//   foreground batch (the timers try again) or when the launcher is ending.
// - Every successful batch is followed by a fresh check, which recognises the
//   packages by their digest. A package that still does not match after one
//   further batch is not fetched again in that chain: in front of the user a
//   message box names the support address and the client is brought back in its
//   old version (the caller's continuation, or a restore); in the background it is
//   logged and left to the timers. So a server announcing a wrong digest can never
//   make the launcher download in a loop.
// - A batch in front of the user that fails (a transfer failed, the user pressed
//   Cancel, or the batch ran past `foregroundDownloadDeadline`) ends the same way:
//   a message box names the reason and the support address, and the client comes
//   back in its current version (the waiting continuations, or a restore); the
//   next attempt is left to the timers. A failed background batch ends quietly.
// - A second download request while a batch runs joins that batch (see
//   ZDownload): its continuation waits with the batch's own, and every waiting
//   continuation runs once the batch ends, in the order they came. A foreground
//   request shows the batch's window from then on; the message box that
//   announces a download in front of the user is shown once per batch.
// - A package that its installer could not install (UpdateInstallers remembers
//   it, also for later launchers) is passed over with a log line: the same
//   package (product, path and digest) counts as not available, so it is neither
//   installed nor fetched again and never quits the client, and the client goes
//   on in its current version. A later, different package is tried again. (A
//   launcher package that failed leaves the launcher going and the client
//   restored; a client package that failed ends the launcher, and the next start
//   passes it over.)
// - The update public key setting is taken once, at construction; starting()
//   logs once how packages are checked.
// Requires: main thread only; everything given outlives the updater.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launcher/platform/run_loop.h"
#include "launcher/platform/update_public_key_setting.h"
#include "launcher/update/s_update_checker.h"
#include "launcher/update/update_check.h"
#include "launcher/update/update_installers.h"
#include "launcher/update/z_download.h"

namespace zevo {

class ClientLauncher;
class ClientProcesses;
class ClientQuit;
class FileDownloader;
class HttpClient;
class Log;
class PackageDirectory;
class PackageInstaller;
class ProgressWindow;
class Ui;
class Versions;
class sZEVOConfig;

// The platform objects only the updater uses, built by the front end.
struct UpdatePlatform {
  FileDownloader& downloader;
  ProgressWindow& progressWindow;
  PackageDirectory& packageDirectory;
  PackageInstaller& installer;       // for the installers (LauncherApp builds them)
  UpdatePublicKeySetting publicKey;  // read once, at start
  std::string failedInstallsFile{};  // where the installers remember failed installs; empty: in memory
};

class Updater final : public UpdateCheck {
 public:
  static constexpr int kMaxBatchesPerPackage = 2;  // one batch and one retry

  // What the updater needs of the rest of the launcher.
  struct Launcher {
    RunLoop& loop;
    Ui& ui;
    Log& log;
    ClientProcesses& processes;
    HttpClient& http;
    sZEVOConfig& config;   // its `server` is read at each check
    ClientLauncher& client;  // postUpdateArg, genRestoreState
    ClientQuit& quit;      // ZEVOAppExit
    Versions& versions;    // the installed versions
    std::string supportEmail;
    std::function<void(bool autoLaunch, bool restoreLaunch, bool goOrientation,
                       const std::optional<std::string>& zblFile)>
        restoreZEVOAutoLaunch;
    std::function<void()> ZEVOLauncherExit;
    // How long a batch in front of the user may take in all (besides the
    // downloader's stall limit).
    std::chrono::seconds foregroundDownloadDeadline{std::chrono::minutes(30)};
  };

  Updater(Launcher launcher, UpdatePlatform platform, std::unique_ptr<UpdateInstallers> installers,
          sUpdateChecker::Options checkOptions = {});
  ~Updater() override;
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // --- UpdateCheck
  std::string recoverInterruptedInstall() override;
  void starting() override;
  using UpdateCheck::checkAllVersions;
  void checkAllVersions(bool skip, std::function<void()> completion, std::function<void()> answered) override;
  void checkAllVersionsDeferred() override;
  void cancelPending() override;

  // Starts the download queue: in front of the user (after the message box) when
  // `showProgress`, else in the background. A successful batch is followed by a
  // fresh check that runs `completion`.
  void downloadUpdate(std::function<void()> completion, bool showProgress);

  sUpdateChecker& UpdateChecker() { return checker_; }
  ZDownload& download() { return download_; }
  // The deferred check's timer, 0 while none is pending.
  RunLoop::TimerId deferredCheck() const { return deferred_; }

 private:
  // What a batch fetched: the (localPath, remoteMD5) of every update it was for,
  // and how many batches in a row have been for them.
  struct Batch {
    int count = 0;  // 0: this check does not follow a batch
    std::vector<std::pair<std::string, std::string>> packages;
  };

  // checkAllVersions for the check that follows the batch `after`.
  void checkAllVersionsAfter(bool skip, std::function<void()> completion, Batch after,
                             std::function<void()> answered = nullptr);
  void decide(const std::function<void()>& completion, const Batch& after);
  // The number of batches in a row the decision's downloads would make.
  // The (local path, digest) of each package on offer that still has to be fetched.
  std::vector<std::pair<std::string, std::string>> packagesToFetch() const;
  int nextBatchCount(const Batch& after) const;
  void startBatch(std::function<void()> completion, bool foreground, int count);
  void batchEnded();
  // The client goes on in its current version: `completion`, or a restore.
  void goOnInCurrentVersion(const std::function<void()>& completion);
  void giveUpForeground(const std::function<void()>& completion);
  void foregroundDownloadFailed(const std::function<void()>& completion, const std::string& reason);
  void runCompletion(const std::function<void()>& completion);
  void schedule(std::int64_t seconds);
  // Makes a package whose install failed before count as not available.
  void passOverFailedInstall(sUpdate& update);

  Launcher launcher_;
  const UpdatePublicKeySetting publicKey_;
  sUpdateChecker checker_;
  ZDownload download_;
  std::unique_ptr<UpdateInstallers> installers_;
  RunLoop::TimerId deferred_ = 0;
  bool ending_ = false;
  // The running batch: what it fetches, the continuations waiting for it (in the
  // order they came), whether it is in front of the user, and its deadline's timer.
  Batch batch_;
  std::vector<std::function<void()>> waiting_;
  bool foregroundBatch_ = false;
  RunLoop::TimerId deadline_ = 0;
};

}  // namespace zevo
