// The update decision on the launcher object: the real updater with the real
// libcurl check against the stand-in update server on 127.0.0.1, transfers played
// by the test on the fake downloader, fake client processes and installers, on
// the virtual clock.
#include "launcher/update/updater.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

#include "launcher/platform/curl_http_client.h"
#include "launcher/platform/file_digest.h"
#include "launcher/platform/posix_file_system.h"
#include "launcher/platform/posix_run_loop.h"
#include "launcher/platform/private_directory.h"
#include "launcher/platform/update/staged_package_installer.h"
#include "launcher/platform/testing/fake_client_processes.h"
#include "launcher/platform/testing/fake_file_downloader.h"
#include "launcher/platform/testing/memory_user_defaults.h"
#include "launcher/platform/testing/recording_orientation_window.h"
#include "launcher/platform/testing/recording_progress_window.h"
#include "launcher/platform/testing/recording_status_item.h"
#include "launcher/platform/testing/recording_ui.h"
#include "launcher/ui/testing/recording_log.h"
#include "launcher/update/testing/fake_update_installers.h"
#include "launcher/update/testing/update_server_files.h"
#include "launcher/zevo_launcher.h"
#include "tools/package-signer/signing_key.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Plain text is enough, because fake installers take the place of the ones that would unpack an
// archive.
const std::string kApp = "the client package 1.2.4";
const std::string kLauncher = "the launcher package 1.1.0";
constexpr const char* kMustDownload = "Updates need to be downloaded before you can use ZEVO. Click OK to begin.";

// The real libcurl client, counting the requests whose answer has not been handed
// over yet, so a test can wait until every check has been answered.
class CountingHttpClient final : public HttpClient {
 public:
  using HttpClient::get;
  void get(const std::string& url, std::chrono::milliseconds timeout, std::size_t maxBodyBytes,
           std::function<void(HttpResponse)> onWorker) override {
    // Counted up before the request leaves, so that a quick answer on the worker thread cannot
    // bring the count below zero or let settle end early.
    ++outstanding;
    real.get(url, timeout, maxBodyBytes, [this, onWorker = std::move(onWorker)](HttpResponse r) {
      onWorker(std::move(r));
      // Counted down after onWorker has returned: at zero the answer has been handed over, so
      // settle can rely on the loop holding what follows from it. The count is atomic because the
      // worker thread changes it while the test reads it.
      --outstanding;
    });
  }
  std::atomic<int> outstanding{0};
  CurlHttpClient real;
};

// Holds one server, one loop and one set of fakes for a test, and a launcher that makeLauncher can
// rebuild on top of them. A typical test offers an update, calls a check, lets settle bring in the
// answer, completes the transfer by hand through finishTransfer and settles again for the check
// that follows. The installed versions are 1.2.3 for the client and 1.0.0 for the launcher, so
// offers of 1.2.4 and 1.1.0 count as newer.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files.package("ZEVO-1.2.4.zip", kApp);
    files.package("ZEVOLauncher-1.1.0.zip", kLauncher);
    files.offer("");
    // Started before ZEVO.conf is written, since that file names the server's host and port.
    files.start();
    processes.clientBundle = app.string();
    processes.launcherBundle = (app / "Contents/Library/LoginItems/ZEVOLauncher.app").string();
    processes.infoStrings[{app.string(), "SqueakImageName"}] = "ZEVO-V1.2.3.image";
    processes.infoStrings[{*processes.launcherBundle, "CFBundleVersion"}] = "1.0.0";
    processes.loginItem = true;
    processes.running = false;
    testing::writeFile(app / "Contents/Resources/ZEVO.conf",
                       "[Launch]\nserver=" + files.server->hostPort() +
                           "\norganization=Conf Org\nzevroom=Room\n\n[Launcher]\ndebug=True\n");
    // Port 0 asks the system for a free port, so test runs side by side do not compete for one.
    settings.linkPort = 0;
    settings.supportEmail = "support@zevo.example";
    makeLauncher();
  }
  void TearDown() override { launcher.reset(); }

  // Replaces the launcher, which also forgets the deferred check and the failed launcher package
  // of the one before, while the server, the loop and the recorded requests stay. A test that
  // calls this again has to compare request counts with a value it took beforehand.
  void makeLauncher(UpdatePublicKeySetting key = {}) {
    // The old launcher goes before the new one is built, so the two are not on the shared loop and
    // fakes at the same time.
    launcher.reset();
    launcher = std::make_unique<ZEVOLauncher>(
        LauncherPlatform{loop, ui, defaults, fileSystem, processes, http, statusItem, orientationWindow}, log,
        settings, Strings{"/x/ZEVOLauncher", "-nonag"}, [this, key](ZEVOLauncher& l) {
          auto fake = std::make_unique<testing::FakeUpdateInstallers>();
          // Ownership of the fake moves to the updater, and that of the updater to the launcher,
          // so both raw pointers are valid until the launcher is reset or replaced.
          installers = fake.get();
          // An installed client update changes the client's image name, as the real
          // installer does.
          fake->onApp = [this] { processes.infoStrings[{app.string(), "SqueakImageName"}] = "ZEVO-V1.2.4.image"; };
          auto made = std::make_unique<Updater>(
              Updater::Launcher{loop, ui, log, processes, http, l.ZEVOConfig(), l.client(), l.clientQuit(),
                                l.versions(), settings.supportEmail,
                                [&l](bool a, bool r, bool o, const std::optional<std::string>& z) {
                                  l.restoreZEVOAutoLaunch(a, r, o, z);
                                },
                                [&l] { l.ZEVOLauncherExit(); }},
              UpdatePlatform{downloader, window, packages, installer, key}, std::move(fake));
          updater = made.get();
          return made;
        });
    launcher->ZEVOConfig().ensure();
    launcher->ZEVOConfig().refresh();
    launcher->link().startSocket();
  }

  // Serves the loop until every check has been answered and decided.
  void settle() {
    // Running the loop after an answer can start a further check, so the two steps repeat until no
    // request is outstanding once the loop has run dry.
    do {
      ASSERT_TRUE(loop.runUntil([&] { return http.outstanding == 0; }, 30s)) << "a check got no answer";
      loop.runUntilIdle();
    } while (http.outstanding != 0);
  }
  // An opening of the client as the menu's open entry makes it: the check, then the
  // client started (the continuation counts how often it ran).
  std::function<void()> continuation() {
    return [this] { ++continuations; };
  }
  int checks() const {
    int n = 0;
    // Counted at the server, so a check that has arrived but is not answered yet counts too.
    for (const auto& r : files.server->requests()) n += r.target == "/ext/updates.php";
    return n;
  }
  // Null when no transfer is running. finishTransfer needs a running one and does not test for it,
  // hence the assertions before many of its calls.
  const testing::FakeFileDownloader::Request* transfer() const { return downloader.running(); }
  void finishTransfer(const std::string& body) { downloader.succeed(transfer()->id, body); }
  // There are two base addresses: the tests expect foreground downloads under blast and background
  // downloads under trickle.
  std::string url(const char* base, const std::string& name) const {
    return (std::string(base) == "blast" ? files.server->blastURL() : files.server->trickleURL()) + "/" + name;
  }
  std::string local(const std::string& name) const { return (files.local() / name).string(); }
  // Where the line that reads exactly `text` went, or nothing when there is none.
  std::optional<testing::RecordingLog::Line::Level> levelOf(const std::string& text) const {
    // The first exact match decides, so an earlier line with the same text hides a later one
    // logged at another level.
    for (const auto& l : log.lines)
      if (l.text == text) return l.level;
    return std::nullopt;
  }
  // Looks at the loop's nearest timer, whoever set it, so it tells the deferred check's wait only
  // where no earlier timer is pending. A result of -1 means that there is no timer at all.
  RunLoop::Duration deferredIn() const {
    auto due = loop.nextTimerDue();
    return due ? std::chrono::duration_cast<RunLoop::Duration>(*due - loop.now()) : RunLoop::Duration(-1);
  }

  // files is declared first because app and packages are built from its directories.
  testing::UpdateServerFiles files;
  fs::path app = files.root / "ZEVO.app";
  Settings settings = Settings::defaults();
  PosixRunLoop loop{PosixRunLoop::ClockMode::kVirtual};
  testing::RecordingUi ui;
  testing::MemoryUserDefaults defaults;
  PosixFileSystem fileSystem;
  testing::FakeClientProcesses processes;
  CountingHttpClient http;
  testing::RecordingStatusItem statusItem;
  testing::RecordingOrientationWindow orientationWindow;
  testing::FakeFileDownloader downloader;
  testing::RecordingProgressWindow window;
  PrivateTemporaryDirectory packages{files.local().string()};
  StagedPackageInstaller installer;
  testing::RecordingLog log;
  std::unique_ptr<ZEVOLauncher> launcher;
  Updater* updater = nullptr;
  testing::FakeUpdateInstallers* installers = nullptr;
  int continuations = 0;
};

// The first call leaves a timer of 600 seconds behind, which the second has to cancel although it
// makes no check. The count reaches 2 without another settle, because skip runs the continuation
// inside the call.
TEST_F(UpdaterTest, TheSkipFlagMakesNoCheckAndRunsTheContinuationAtOnce) {
  files.offer("app version=1.2.4 package=ZEVO-1.2.4.zip installIn=600\n");
  updater->checkAllVersions(false, continuation());
  settle();
  ASSERT_NE(updater->deferredCheck(), 0u);
  updater->checkAllVersions(true, continuation());
  EXPECT_EQ(continuations, 2);
  EXPECT_EQ(checks(), 1);
  EXPECT_EQ(updater->deferredCheck(), 0u) << "every check call cancels the deferred check first";
}

TEST_F(UpdaterTest, NothingOnOfferRunsTheContinuationOnly) {
  // 1.2.3 is what is installed, and an equal version is not newer. The package and the installIn=0
  // in the offer change nothing about that.
  files.offer("app version=1.2.3 package=ZEVO-1.2.4.zip installIn=0\n");
  updater->checkAllVersions(false, continuation());
  EXPECT_EQ(continuations, 0) << "the continuation waits for the answer";
  settle();
  EXPECT_EQ(continuations, 1);
  EXPECT_TRUE(log.contains("\\- Executing cAV completion block@"));
  EXPECT_TRUE(downloader.requests().empty());
  EXPECT_EQ(updater->deferredCheck(), 0u);
}

// A check without a usable answer takes the same way as one with nothing on offer: the
// continuation runs, so opening the client does not depend on the server being well.
TEST_F(UpdaterTest, AFailedCheckRunsTheContinuationOnce) {
  tools::UpdateServerBehaviour failing;
  failing.checkFailure = tools::CheckFailure::kStatus500;
  files.server->setBehaviour(failing);
  files.offer("app version=1.2.4 package=ZEVO-1.2.4.zip installIn=0\n");
  updater->checkAllVersions(false, continuation());
  settle();
  EXPECT_EQ(continuations, 1);
  EXPECT_TRUE(log.contains("ZEVO Version check failed http://" + files.server->hostPort() +
                           "/ext/updates.php HTTP status 500"));
  EXPECT_TRUE(downloader.requests().empty());
  EXPECT_TRUE(ui.messageBoxes.empty());
  EXPECT_EQ(updater->deferredCheck(), 0u);
}

// Updates with a wait are fetched in the background before the continuation runs,
// and one deferred check comes at the shorter wait.
TEST_F(UpdaterTest, WaitingUpdatesDownloadInTheBackgroundAndTheShorterWaitIsScheduled) {
  // The manifest name spells out the two waits, client before launcher, and the loop builds the
  // offer from its beginning and its end. 600/300 puts both packages on offer and expects the wait
  // 300; 600/none offers the client's alone and expects 600.
  struct Case {
    const char* manifest;
    RunLoop::Duration wait;
    Strings fetched;    // newest queued first
    Strings decision;   // the decision's debug lines, in order
  };
  const std::string appLine = "app version=1.2.4 package=ZEVO-1.2.4.zip installIn=600\n";
  const std::string launcherLine = "launcher.OSX version=1.1.0 package=ZEVOLauncher-1.1.0.zip installIn=";
  const std::string starting = "Updates are available - starting download...";
  const std::string background = "ZEVO update downloading (background)...";
  const std::string continuing = "\\- Executing cAV completion block@";
  for (const Case& c :
       {Case{"600/300", 300s, {"ZEVOLauncher-1.1.0.zip", "ZEVO-1.2.4.zip"},
             {starting, background, "Installing App Update in 600", "Installing Launcher Update in 300", continuing}},
        Case{"600/none", 600s, {"ZEVO-1.2.4.zip"}, {starting, background, "Installing App Update in 600", continuing}},
        Case{"none/900", 900s, {"ZEVOLauncher-1.1.0.zip"},
             {starting, background, "Installing Launcher Update in 900", continuing}}}) {
    SCOPED_TRACE(c.manifest);
    makeLauncher();
    // Packages fetched for the row before would be recognised by their digest, and nothing would
    // be downloaded.
    fs::remove_all(files.local());
    std::string name = c.manifest;
    files.offer((name.starts_with("600") ? appLine : "") +
                (name.ends_with("300") ? launcherLine + "300\n" : name.ends_with("900") ? launcherLine + "900\n" : ""));
    // The downloader and the log live on through the rows, so a row measures from where they stand
    // now.
    std::size_t before = downloader.requests().size();
    const std::size_t firstLine = log.lines.size();
    continuations = 0;
    updater->checkAllVersions(false, [&] {
      ++continuations;
      // With two packages on offer this is still one request: the queue runs one transfer at a
      // time, and the second starts when the first has finished.
      EXPECT_EQ(downloader.requests().size(), before + 1) << "the download is under way before the continuation";
    });
    settle();
    EXPECT_EQ(continuations, 1);
    Strings decision;
    // Other log lines lie in between, so the decision's own are picked out before comparing. Their
    // order shows that the download starts before the waits are logged and that the continuation
    // comes last.
    for (std::size_t i = firstLine; i < log.lines.size(); ++i) {
      const auto& line = log.lines[i];
      bool decides = line.text == starting || line.text == background || line.text == continuing ||
                     line.text.starts_with("Installing ");
      if (!decides) continue;
      decision.push_back(line.text);
      EXPECT_EQ(line.level, testing::RecordingLog::Line::kDebug) << line.text;
    }
    EXPECT_EQ(decision, c.decision);
    EXPECT_EQ(deferredIn(), c.wait);
    EXPECT_EQ(window.shows, 0);
    EXPECT_TRUE(ui.messageBoxes.empty());
    Strings fetched;
    for (std::size_t i = 0; i < c.fetched.size(); ++i) {
      ASSERT_NE(transfer(), nullptr);
      EXPECT_EQ(transfer()->url, url("trickle", c.fetched[i]));
      fetched.push_back(c.fetched[i]);
      finishTransfer(c.fetched[i] == "ZEVO-1.2.4.zip" ? kApp : kLauncher);
    }
    // The batch is followed by a fresh check, which finds both downloaded and
    // schedules the deferred check again.
    int checksAfterBatch = checks();
    settle();
    EXPECT_EQ(checks(), checksAfterBatch + 1);
    EXPECT_TRUE(log.contains("  Already downloaded"));
    EXPECT_EQ(downloader.requests().size(), before + c.fetched.size()) << "nothing fetched twice";
    // No virtual time passed during the transfers, so the timer set anew by the fresh check again
    // lies the whole wait ahead.
    EXPECT_EQ(deferredIn(), c.wait);
    EXPECT_EQ(continuations, 1) << "the background batch has no continuation";

    // The deferred check comes when the wait ends.
    int checksBefore = checks();
    // One millisecond before the end there must be no new request; the next millisecond makes the
    // timer due.
    loop.advanceBy(c.wait - 1ms);
    EXPECT_EQ(checks(), checksBefore);
    loop.advanceBy(1ms);
    settle();
    EXPECT_EQ(checks(), checksBefore + 1);
  }
}

TEST_F(UpdaterTest, OverlappingChecksEachRunTheirContinuationAndFetchAPackageOnce) {
  files.offer("app version=1.2.4 package=ZEVO-1.2.4.zip installIn=600\n");
  int first = 0, second = 0;
  // Both checks go out before either is answered, so both decisions find the package missing and
  // both ask for a batch.
  updater->checkAllVersions(false, [&] { ++first; });
  updater->checkAllVersions(false, [&] { ++second; });
  settle();
  EXPECT_EQ(checks(), 2);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  ASSERT_EQ(downloader.requests().size(), 1u) << "the second batch is left to the running one";
  EXPECT_EQ(updater->download().dlQueue().size(), 2u) << "both checks queued it";
  finishTransfer(kApp);
  // The second queue entry is for a package that has just arrived, so it must not lead to another
  // transfer.
  EXPECT_EQ(downloader.requests().size(), 1u);
  settle();
  // The check that follows the batch has no continuation to run, since a background batch is
  // started without one, so both counts stay at 1.
  EXPECT_EQ(first + second, 2);
}

// The must-install client update not yet downloaded, found while the client runs:
// the client is quit, the user told, the package fetched in front of the user; the
// fresh check after it installs the update and restores the client.
TEST_F(UpdaterTest, AMustInstallUpdateIsDownloadedInFrontOfTheUserThenInstalled) {
  files.offer("app version=1.2.4 package=ZEVO-1.2.4.zip installIn=0\n");
  processes.running = true;
  // A timer's check has no continuation, so here the client comes back through the restore that
  // decide makes after installing.
  updater->checkAllVersionsDeferred();
  settle();
  EXPECT_EQ(levelOf("Storing current state for ZEVOAppUpdate: running|visible"), testing::RecordingLog::Line::kDebug);
  EXPECT_FALSE(processes.running) << "the client is quit first";
  EXPECT_EQ(ui.messageBoxes, Strings{kMustDownload});
  EXPECT_EQ(levelOf("ZEVO update downloading (foreground)..."), testing::RecordingLog::Line::kDebug);
  ASSERT_NE(transfer(), nullptr);
  EXPECT_EQ(transfer()->url, url("blast", "ZEVO-1.2.4.zip"));
  EXPECT_EQ(window.shows, 1);
  // The same call twice: each brings 6 of 24 bytes, so the total is 12 and the window shows 12 /
  // 24 = 0.5.
  downloader.progress(transfer()->id, 6, 24);
  downloader.progress(transfer()->id, 6, 24);
  EXPECT_EQ(window.values.back(), 0.5f);
  EXPECT_TRUE(installers->calls.empty());

  finishTransfer(kApp);
  // The window closes with the transfer itself, before the fresh check has been answered.
  EXPECT_FALSE(window.visible);
  settle();
  ASSERT_EQ(installers->calls.size(), 1u);
  EXPECT_EQ(installers->calls[0].type, "App");
  EXPECT_EQ(installers->calls[0].version, "1.2.4");
  EXPECT_EQ(installers->calls[0].localPath, local("ZEVO-1.2.4.zip"));
  // The second pass stored the state anew: the client had been quit.
  EXPECT_EQ(launcher->client().postUpdateArg(), "stopped|noauto");
  EXPECT_EQ(levelOf("Restoring ZEVO to: stopped|noauto"), testing::RecordingLog::Line::kDebug);
  ASSERT_EQ(processes.launches.size(), 1u);
  EXPECT_EQ(processes.launches[0], (Strings{"-start", "server", files.server->hostPort()})) << "stopped, noauto: visible";
  EXPECT_EQ(ui.messageBoxes.size(), 1u);

  // The next check finds the client up to date.
  updater->checkAllVersionsDeferred();
  settle();
  // The fake's onApp has changed the image name to 1.2.4, so the same offer now equals the
  // installed version.
  EXPECT_TRUE(log.contains("App already at latest version - no updates available"));
  EXPECT_EQ(installers->calls.size(), 1u);
}

// A client update due at the start, already downloaded or fetched in front of the
// user: it is installed and the client restored ("stopped|auto": hidden); the
// start's own opening that waited for the check then finds the client the
// launcher has just started: no second start, no "something went wrong" box,
// and nothing sent to the client.
TEST_F(UpdaterTest, AnUpdateDueAtTheStartGivesOneStartAndNoFailure) {
  for (bool downloaded : {true, false}) {
    SCOPED_TRACE(downloaded ? "already downloaded" : "downloaded in front of the user");
    processes.infoStrings[{app.string(), "SqueakImageName"}] = "ZEVO-V1.2.3.image";
    processes.launches.clear();
    processes.running = false;
    ui.messageBoxes.clear();
    fs::remove(local("ZEVO-1.2.4.zip"));
    if (downloaded) files.downloaded("ZEVO-1.2.4.zip", kApp);
    files.offer("app version=1.2.4 package=ZEVO-1.2.4.zip installIn=0\n");
    makeLauncher();
    launcher->start();
    settle();
    if (!downloaded) {
      EXPECT_EQ(ui.messageBoxes, Strings{kMustDownload});
      ASSERT_NE(transfer(), nullptr);
      finishTransfer(kApp);
      settle();
    }
    ASSERT_EQ(installers->calls.size(), 1u);
    EXPECT_TRUE(log.contains("Restoring ZEVO to: stopped|auto"));
    ASSERT_EQ(processes.launches.size(), 1u) << "one start of the client";
    EXPECT_EQ(processes.launches[0], (Strings{"-start", "server", files.server->hostPort(), "-hide"}));
    EXPECT_EQ(ui.messageBoxes, downloaded ? Strings{} : Strings{kMustDownload}) << "no \"Oh dear\" box";
    EXPECT_FALSE(log.contains("Restoring ZEVO abnormally :)"));
    EXPECT_EQ(launcher->link().commandsKeptForLink(), 0u) << "no #ZEVO|restore for the client it has just started";
  }
}

// The hourly timer finds a downloaded update that is due while the client runs:
// the client's state is stored, it is quit without a question, the update is
// installed and the client restored to that state.
TEST_F(UpdaterTest, TheHourlyCheckInstallsADownloadedUpdateAndRestoresTheClient) {
  files.downloaded("ZEVO-1.2.4.zip", kApp);
  // 5000 is more than the 3600 seconds of the hourly timer, so that timer comes first and the
  // deferred check cannot take its place.
  files.offer("app version=1.2.4 package=ZEVO-1.2.4.zip installIn=5000\n");
  launcher->start();  // the start's own check: a wait beyond the hour, already downloaded
  settle();
  ASSERT_EQ(processes.launches.size(), 1u) << "the start starts the client";
  EXPECT_TRUE(installers->calls.empty());
  EXPECT_EQ(updater->UpdateChecker().ZEVOAppUpdate.installIn, 5000);
  // Set by hand in place of reports from a linked client. The three values go into the stored
  // state and must come back as arguments of the second launch.
  launcher->ZEVO().Hidden = true;
  launcher->ZEVO().ActiveOrg = "Acme";
  launcher->ZEVO().ActiveZevroom = "Room 7";

  files.offer("app version=1.2.4 package=ZEVO-1.2.4.zip installIn=0\n");
  int checksBefore = checks();
  loop.advanceBy(3600s - 1ms);
  EXPECT_EQ(checks(), checksBefore);
  loop.advanceBy(1ms);  // the hourly timer
  settle();
  EXPECT_EQ(checks(), checksBefore + 1);
  EXPECT_TRUE(log.contains("Storing current state for ZEVOAppUpdate: running|hidden|Acme|Room 7"));
  EXPECT_TRUE(ui.confirmations.empty()) << "no question to the user";
  EXPECT_TRUE(ui.messageBoxes.empty());
  EXPECT_EQ(processes.forceQuits, 1);
  ASSERT_EQ(installers->calls.size(), 1u);
  EXPECT_EQ(installers->calls[0].type, "App");
  ASSERT_EQ(processes.launches.size(), 2u);
  // The stored running|hidden|Acme|Room 7 turns into the organization and zevroom arguments and
  // -hide. The stored values win over Conf Org and Room from ZEVO.conf.
  EXPECT_EQ(processes.launches[1], (Strings{"-start", "server", files.server->hostPort(), "organization", "Acme",
                                            "zevroom", "Room 7", "-hide"}));
}

TEST_F(UpdaterTest, ADownloadedLauncherUpdateThatIsDueEndsTheFlowInItsInstaller) {
  // The package is already in place, so the decision goes past the download straight to the
  // installer.
  files.downloaded("ZEVOLauncher-1.1.0.zip", kLauncher);
  files.offer("launcher.OSX version=1.1.0 package=ZEVOLauncher-1.1.0.zip installIn=0\n");
  processes.running = true;
  updater->checkAllVersions(false, continuation());
  settle();
  EXPECT_FALSE(processes.running);
  EXPECT_EQ(levelOf("Storing current state for ZEVOLauncherUpdate: running|visible"), testing::RecordingLog::Line::kDebug);
  EXPECT_EQ(levelOf("Installing ZEVO Launcher update"), testing::RecordingLog::Line::kLog);
  ASSERT_EQ(installers->calls.size(), 1u);
  EXPECT_EQ(installers->calls[0].type, "Launcher");
  // The state was taken before the quit, so it says running although the client is stopped by now.
  // It is handed to the installer because decide returns right after it, without a restore of its
  // own.
  EXPECT_EQ(installers->calls[0].postUpdateArg, "running|visible");
  EXPECT_EQ(continuations, 0) << "nothing runs after the launcher's installer";
  EXPECT_TRUE(processes.launches.empty());
  EXPECT_EQ(updater->deferredCheck(), 0u);
}

// A launcher update its installer could not install: the launcher goes on, the
// client comes back as it was, and later checks do not quit the client for the
// same package again.
TEST_F(UpdaterTest, ALauncherUpdateThatCannotBeInstalledRestoresTheClientAndIsNotTriedAgain) {
  files.downloaded("ZEVOLauncher-1.1.0.zip", kLauncher);
  files.offer("launcher.OSX version=1.1.0 package=ZEVOLauncher-1.1.0.zip installIn=0\n");
  processes.running = true;
  // Makes the fake's updateZEVOLauncher report that the launcher goes on, which decide takes as an
  // install that failed.
  installers->launcherGoesOn = true;
  updater->checkAllVersions(false, continuation());
  settle();
  ASSERT_EQ(installers->calls.size(), 1u);
  EXPECT_TRUE(log.contains("Restoring ZEVO to: running|visible"));
  ASSERT_EQ(processes.launches.size(), 1u) << "the client is restored";
  EXPECT_EQ(processes.launches[0], (Strings{"-start", "server", files.server->hostPort()}));
  // After the restore the decision goes on to its end, so the caller's continuation runs as well.
  EXPECT_EQ(continuations, 1);

  // The quits so far include the one for the first attempt, so the second check is measured
  // against this count.
  const int quits = processes.forceQuits;
  updater->checkAllVersionsDeferred();
  settle();
  EXPECT_EQ(installers->calls.size(), 1u);
  EXPECT_EQ(processes.forceQuits, quits) << "the client is not quit for it again";
  EXPECT_TRUE(log.contains("Not installing the ZEVO Launcher update " + local("ZEVOLauncher-1.1.0.zip") +
                           " again: it could not be installed"));
  // The offer's wait is 0, which schedules nothing: a package that is passed over must not bring
  // the check back in a tight circle.
  EXPECT_EQ(updater->deferredCheck(), 0u);
}

TEST_F(UpdaterTest, AClientThatCannotBeQuitStopsTheInstallationAndTheLauncher) {
  processes.running = true;
  // The fake refuses the quit, so the client keeps running. The client update notices this by
  // looking for a running client after the quit, the launcher update by the quit's own result,
  // which is why the two rows expect different messages.
  processes.forceQuitAccepted = false;
  struct Case {
    const char* name;
    std::string file, bytes, manifest, message;
  };
  for (const Case& c : {Case{"client update", "ZEVO-1.2.4.zip", kApp,
                             "app version=1.2.4 package=ZEVO-1.2.4.zip installIn=0\n",
                             "Sorry - we couldn't install ZEVO updates automatically. You might have to restart ZEVO "
                             "to get it running again. Sorry!"},
                        Case{"launcher update", "ZEVOLauncher-1.1.0.zip", kLauncher,
                             "launcher.OSX version=1.1.0 package=ZEVOLauncher-1.1.0.zip installIn=0\n",
                             "Sorry - we couldn't install the new updates automatically. You may need to restart your "
                             "computer to finish installing."}}) {
    SCOPED_TRACE(c.name);
    // ZEVOLauncherExit reaches the recording ui as a quit request and the launcher object stays,
    // so both rows run on the same one with the records cleared.
    ui.messageBoxes.clear();
    ui.quitRequests = 0;
    files.downloaded(c.file, c.bytes);
    files.offer(c.manifest);
    updater->checkAllVersions(false, continuation());
    settle();
    EXPECT_EQ(ui.messageBoxes, Strings{c.message});
    EXPECT_EQ(ui.quitRequests, 1);
    EXPECT_TRUE(installers->calls.empty());
    EXPECT_EQ(continuations, 0);
  }
}

// A package whose digest never matches (a server announcing a wrong one): in front
// of the user it is fetched once more, then the user is told to contact support and
// the client comes back in its old version; in the background it is fetched once
// more and then left to the timers.
TEST_F(UpdaterTest, APackageThatKeepsFailingItsDigestIsNotFetchedInALoop) {
  // The server announces a digest that does not belong to the package, so even a complete transfer
  // does not count as downloaded.
  tools::UpdateServerBehaviour wrong;
  wrong.digest = tools::DigestMode::kWrong;
  files.server->setBehaviour(wrong);

  files.offer("app version=1.2.4 package=ZEVO-1.2.4.zip installIn=0\n");
  launcher->restoreZEVOAutoLaunch(false, false, false, std::nullopt);  // the open entry: check, then start
  settle();
  // The check after batch 1 finds the same path and digest missing and counts 2, which is within
  // the limit. The check after batch 2 counts 3, above the limit of 2, and the chain ends without
  // a third request.
  for (int batch = 1; batch <= 2; ++batch) {
    SCOPED_TRACE(batch);
    ASSERT_NE(transfer(), nullptr);
    EXPECT_EQ(downloader.requests().size(), std::size_t(batch));
    EXPECT_EQ(window.shows, batch);
    finishTransfer(kApp);
    settle();
  }
  EXPECT_EQ(downloader.requests().size(), 2u) << "one retry, no more";
  EXPECT_EQ(transfer(), nullptr);
  // Both foreground batches announce themselves with a box of their own; the third box comes from
  // giving up.
  EXPECT_EQ(ui.messageBoxes,
            (Strings{kMustDownload, kMustDownload,
                     "Sorry - the ZEVO update could not be downloaded correctly, so ZEVO will go on in its current "
                     "version. Please contact support via support@zevo.example"}));
  EXPECT_TRUE(log.contains("The App update package " + local("ZEVO-1.2.4.zip") +
                           " still does not match its digest after 2 downloads: giving up until the next check"));
  // The start comes from the open entry's continuation, which was handed from batch to batch and
  // run when the chain was given up.
  ASSERT_EQ(processes.launches.size(), 1u) << "the client is started in its old version";
  EXPECT_TRUE(installers->calls.empty());

  // The next timer tries again.
  processes.running = false;
  // A check that follows no batch starts counting at 1, so the same path and digest are fetched
  // again.
  updater->checkAllVersionsDeferred();
  settle();
  EXPECT_EQ(downloader.requests().size(), 3u);
  // Ends the open transfer and its window, so that they do not reach into the background part
  // below.
  downloader.cancel(transfer()->id);
  window.cancel();

  // In the background: one more batch, then the wait is left to the timers.
  makeLauncher();
  std::size_t before = downloader.requests().size();
  files.offer("app version=1.2.4 package=ZEVO-1.2.4.zip installIn=600\n");
  updater->checkAllVersionsDeferred();
  settle();
  for (int batch = 1; batch <= 2; ++batch) {
    ASSERT_NE(transfer(), nullptr);
    finishTransfer(kApp);
    settle();
  }
  EXPECT_EQ(downloader.requests().size(), before + 2);
  EXPECT_EQ(transfer(), nullptr);
  EXPECT_TRUE(log.contains("An update package still does not match its digest after 2 downloads: leaving it to "
                           "the next check"));
  // The check that ends the chain still schedules the announced wait, so the package gets its next
  // chance after 600 seconds.
  EXPECT_EQ(deferredIn(), 600s);
}

// A must-install update whose download in front of the user fails, is cancelled
// or runs past its deadline: the user is told why (with the support address), the
// client is started once in its current version, and the next attempt is left to
// the timers. Both ways the flow starts: an opening (its continuation starts the
// client) and a timer (a restore).
TEST_F(UpdaterTest, AFailedForegroundDownloadSaysWhyAndStartsTheCurrentClient) {
  const std::string package = local("ZEVO-1.2.4.zip");
  struct Case {
    const char* name;
    std::function<void(const testing::FakeFileDownloader::Request&)> end;
    std::string reason;
  };
  const Case cases[] = {
      {"not on the server", [&](const auto& t) { downloader.fail(t.id, "HTTP status 404", 404); }, "HTTP status 404"},
      {"connection cut",
       [&](const auto& t) {
         downloader.progress(t.id, 100, 1000);
         downloader.fail(t.id, "transfer closed with 900 bytes remaining to read", 200);
       },
       "transfer closed with 900 bytes remaining to read"},
      {"disk full",
       [&](const auto& t) {
         downloader.fail(t.id, "cannot write the download of " + package + ": No space left on device");
       },
       "cannot write the download of " + package + ": No space left on device"},
      {"read-only directory",
       [&](const auto& t) {
         downloader.fail(t.id, "cannot create a file beside " + package + ": Permission denied");
       },
       "cannot create a file beside " + package + ": Permission denied"},
      {"cancelled", [&](const auto&) { window.cancel(); }, "The download was cancelled"},
      {"too slow",
       [&](const auto& t) {
         for (int minute = 1; minute < 30; ++minute) {
           loop.advanceBy(60s);
           downloader.progress(t.id, 1, 1000);  // a byte now and then: never stalled
         }
         loop.advanceBy(60s - 1ms);
         EXPECT_EQ(transfer(), &t) << "still running just before the deadline";
         loop.advanceBy(1ms);
         EXPECT_TRUE(t.cancelled) << "the deadline stops the transfer";
       },
       "it did not finish within 30 minutes"},
  };
  files.offer("app version=1.2.4 package=ZEVO-1.2.4.zip installIn=0\n");
  for (const Case& c : cases) {
    for (bool opening : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (opening ? ", an opening" : ", a timer"));
      makeLauncher();
      ui.messageBoxes.clear();
      processes.launches.clear();
      processes.running = !opening;
      if (opening) {
        launcher->restoreZEVOAutoLaunch(false, false, false, std::nullopt);  // the open entry
      } else {
        updater->checkAllVersionsDeferred();
      }
      settle();
      ASSERT_NE(transfer(), nullptr);
      EXPECT_FALSE(processes.running) << "quit for the download";
      EXPECT_TRUE(window.visible);
      const int checksBefore = checks();
      c.end(*transfer());
      settle();
      EXPECT_EQ(ui.messageBoxes, (Strings{kMustDownload, "Sorry - the ZEVO update could not be downloaded (" +
                                                             c.reason +
                                                             "), so ZEVO will go on in its current version. Please "
                                                             "contact support via support@zevo.example"}));
      EXPECT_TRUE(log.contains("The ZEVO update could not be downloaded (" + c.reason +
                               "): going on in the current version until the next check"));
      if (c.reason != "The download was cancelled") {
        EXPECT_TRUE(log.contains("download failed (from " + url("blast", "ZEVO-1.2.4.zip") + ") " + c.reason));
      }
      ASSERT_EQ(processes.launches.size(), 1u) << "the client is started once, in its current version";
      EXPECT_TRUE(processes.running);
      EXPECT_TRUE(installers->calls.empty());
      EXPECT_EQ(checks(), checksBefore) << "no fresh check";
      EXPECT_EQ(updater->deferredCheck(), 0u) << "the next attempt is the timers'";
      EXPECT_FALSE(window.visible);
      EXPECT_EQ(transfer(), nullptr);
      EXPECT_FALSE(fs::exists(package));
      loop.advanceBy(3600s);  // no deadline or other timer of the batch is left to fire
      EXPECT_EQ(ui.messageBoxes.size(), 2u);
    }
  }
  // The next check clears the error and fetches again.
  updater->checkAllVersionsDeferred();
  settle();
  EXPECT_NE(transfer(), nullptr);
}

// Under a key, the launcher update the server says is due is fetched, and then
// installed only when its signature covers this very offer: a genuine older
// release replayed as 1.1.0, or the client's package offered as the launcher's,
// is refused once it is there and never reaches the installer.
TEST_F(UpdaterTest, UnderAKeyOnlyTheSignedOfferItselfIsInstalled) {
  std::string error;
  auto signer = std::make_shared<const tools::SigningKey>(*tools::SigningKey::generate(&error));
  makeLauncher(parseUpdatePublicKeySetting("", signer->publicRawBase64().c_str()));
  tools::UpdateServerBehaviour signing;
  signing.signingKey = signer;
  files.server->setBehaviour(signing);
  const std::string oldLauncher = "the launcher package 0.9.0";
  files.package("ZEVOLauncher-0.9.0.zip", oldLauncher);
  std::string oldRelease =
      *signer->signOfferBase64({"launcher.OSX", "0.9.0", "ZEVOLauncher-0.9.0.zip", sha256Hex(oldLauncher)}, &error);
  std::string appRelease = *signer->signOfferBase64({"app", "1.2.4", "ZEVO-1.2.4.zip", sha256Hex(kApp)}, &error);
  struct Case {
    const char* name;
    std::string line;
    std::string package;
    std::string bytes;
    bool installed;
  };
  for (const Case& c : {
           Case{"an older release replayed",
                "launcher.OSX version=1.1.0 package=ZEVOLauncher-0.9.0.zip installIn=0 signature=" + oldRelease,
                "ZEVOLauncher-0.9.0.zip", oldLauncher, false},
           Case{"the client's package as the launcher's",
                "launcher.OSX version=1.1.0 package=ZEVO-1.2.4.zip installIn=0 signature=" + appRelease,
                "ZEVO-1.2.4.zip", kApp, false},
           Case{"the signed offer", "launcher.OSX version=1.1.0 package=ZEVOLauncher-1.1.0.zip installIn=0",
                "ZEVOLauncher-1.1.0.zip", kLauncher, true},
       }) {
    SCOPED_TRACE(c.name);
    log.lines.clear();
    files.offer(c.line + "\n");
    updater->checkAllVersionsDeferred();
    settle();
    ASSERT_NE(transfer(), nullptr) << "the package is fetched first";
    EXPECT_EQ(transfer()->url, url("blast", c.package));
    finishTransfer(c.bytes);
    settle();
    if (c.installed) {
      ASSERT_EQ(installers->calls.size(), 1u);
      EXPECT_EQ(installers->calls[0].type, "Launcher");
      EXPECT_EQ(installers->calls[0].localPath, local(c.package));
    } else {
      EXPECT_TRUE(installers->calls.empty());
      EXPECT_TRUE(log.contains("Refusing the Launcher update package " + local(c.package) +
                               ": its signature does not verify (the signature does not match this offer "
                               "(launcher.OSX 1.1.0 as " + c.package + "))"));
      EXPECT_FALSE(log.contains("Installing ZEVO Launcher update"));
      EXPECT_EQ(transfer(), nullptr) << "not fetched again";
    }
  }
}

// Requests to download that arrive while a batch runs join it: every waiting
// continuation runs once the batch has ended (in the order they came), and the
// message box that announces a download in front of the user is shown once.
TEST_F(UpdaterTest, DownloadRequestsDuringABatchAllGetTheirContinuation) {
  files.offer("app version=1.2.4 package=ZEVO-1.2.4.zip installIn=0\n");
  for (bool succeeds : {true, false}) {
    SCOPED_TRACE(succeeds ? "the batch succeeds" : "the batch fails");
    makeLauncher();
    fs::remove_all(files.local());
    processes.infoStrings[{app.string(), "SqueakImageName"}] = "ZEVO-V1.2.3.image";
    ui.messageBoxes.clear();
    Strings ran;
    updater->checkAllVersions(false, [&] { ran.push_back("first"); });
    settle();
    ASSERT_NE(transfer(), nullptr);
    const std::size_t transfers = downloader.requests().size();
    updater->checkAllVersions(false, [&] { ran.push_back("second"); });
    settle();
    updater->downloadUpdate([&] { ran.push_back("third"); }, true);
    EXPECT_EQ(downloader.requests().size(), transfers) << "left to the running batch";
    EXPECT_EQ(ui.messageBoxes, Strings{kMustDownload}) << "shown once";
    EXPECT_TRUE(ran.empty());
    if (succeeds) {
      finishTransfer(kApp);
    } else {
      downloader.fail(transfer()->id, "HTTP status 404", 404);
    }
    settle();
    EXPECT_EQ(ran, (Strings{"first", "second", "third"}));
    EXPECT_EQ(installers->calls.size(), succeeds ? 1u : 0u);
    EXPECT_EQ(ui.messageBoxes.size(), succeeds ? 1u : 2u);
  }

  // A request in front of the user that joins a background batch: the box, then
  // the batch's window.
  makeLauncher();
  fs::remove_all(files.local());
  processes.infoStrings[{app.string(), "SqueakImageName"}] = "ZEVO-V1.2.3.image";
  ui.messageBoxes.clear();
  const int showsBefore = window.shows;
  files.offer("app version=1.2.4 package=ZEVO-1.2.4.zip installIn=600\n");
  updater->checkAllVersionsDeferred();
  settle();
  ASSERT_NE(transfer(), nullptr);
  EXPECT_EQ(window.shows, showsBefore);
  files.offer("app version=1.2.4 package=ZEVO-1.2.4.zip installIn=0\n");
  int continued = 0;
  updater->checkAllVersions(false, [&] { ++continued; });
  settle();
  EXPECT_EQ(ui.messageBoxes, Strings{kMustDownload});
  EXPECT_EQ(window.shows, showsBefore + 1);
  finishTransfer(kApp);  // the background batch's entry, then the blast one queued by the second check
  ASSERT_NE(transfer(), nullptr);
  EXPECT_EQ(transfer()->url, url("blast", "ZEVO-1.2.4.zip"));
  finishTransfer(kApp);
  settle();
  EXPECT_EQ(continued, 1);
  EXPECT_EQ(installers->calls.size(), 1u);
}

TEST_F(UpdaterTest, TheKeySettingIsReportedOnceAtTheStart) {
  struct Case {
    UpdatePublicKeySetting key;
    const char* line;
  };
  // The rows cover a setting without a key and one whose text cannot be read as a key.
  for (const Case& c : {Case{{}, "Update packages are not signature-checked: no update public key is set"},
                        Case{parseUpdatePublicKeySetting("", "garbage"),
                             "The update public key from the environment is not valid"}}) {
    log.lines.clear();
    makeLauncher(c.key);
    launcher->start();
    EXPECT_TRUE(log.contains(c.line)) << c.line;
    int lines = 0;
    // The phrase occurs in each of the three lines that starting can log, so the count would also
    // catch a second line of another kind.
    for (const auto& l : log.lines) lines += l.text.find("update public key") != std::string::npos;
    EXPECT_EQ(lines, 1);
  }
}

}  // namespace
}  // namespace zevo
