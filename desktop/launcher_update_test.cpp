// The updater end to end with real processes: the launcher program (headless)
// in a client bundle of the test's own, the stand-in client as the bundle's
// program, the relauncher in the launcher's bundle, and the stand-in update
// server in the test on 127.0.0.1 with packages (real zip archives) written by
// the test. See desktop/testing/launcher_processes.h for the fixture.
//
// A check comes at start and then only when a wait the server announced ends: the
// server first offers an update with a wait of 2 seconds (downloaded in the
// background while the client starts and links), and once the launcher knows
// where the client is, offers it with a wait of 0, which the deferred check
// installs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <thread>

#include "desktop/testing/launcher_processes.h"
#include "launcher/platform/update/testing/tree_listing.h"
#include "launcher/platform/update/testing/zip_builder.h"
#include "tools/update-server/update_server.h"
#include "zevolib/bundle.h"

namespace zevo::testing {
namespace {

constexpr const char* kLauncherInBundle = "Contents/Library/LoginItems/ZEVOLauncher.app";
constexpr const char* kLogInBundle = "/Contents/Library/LoginItems/ZEVOLauncher.app/Contents/Resources/zevo.log";

std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937_64 random(seed);
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    const std::uint64_t v = random();
    std::memcpy(&bytes[i], &v, 8);
  }
  return bytes;
}

// The listing of a bundle without the launcher's log, which every start writes to.
std::string listBundle(const fs::path& bundle) {
  std::string listing = listTree(bundle.string());
  std::string kept;
  for (std::size_t from = 0, end; from < listing.size(); from = end + 1) {
    end = listing.find('\n', from);
    const std::string line = listing.substr(from, end - from);
    if (!line.starts_with(std::string(kLogInBundle) + " ")) kept += line + "\n";
  }
  return kept;
}

class LauncherUpdates : public LauncherProcesses {
 protected:
  void SetUp() override {
    LauncherProcesses::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(root / "server/packages");
    offer("");
    server = std::make_unique<tools::UpdateServer>((root / "server/updates.manifest").string(),
                                                   (root / "server/packages").string());
    // The client reports where it is itself: a restore that brings it back there
    // shows on its command line (the configuration names no organisation).
    writeFile(app / "Contents/Resources/ZEVO.conf",
              "[Launch]\nserver=" + server->hostPort() + "\noptions=\n\n[Launcher]\ndebug=True\n");
    placeProgram(ZEVO_RELAUNCH_EXE, launcherApp / "Contents/MacOS/relaunch");
    std::erase_if(env, [](const std::string& e) { return e.starts_with("TMPDIR="); });
    env.push_back("TMPDIR=" + root.str());  // the package directory: root/zevo-<uid>
    env.push_back("ZEVO_SIM_ORG=Sim Org");
    env.push_back("ZEVO_SIM_ZEVROOM=Room 7");
  }
  void TearDown() override {
    for (int round = 0; round < 3; ++round)  // a relaunched launcher, and the one it may have relaunched
      for (pid_t pid : launchers()) ::kill(pid, SIGKILL);
    waitReal([&] { return launchers().empty(); }, std::chrono::seconds(5));
    LauncherProcesses::TearDown();
  }

  // What the server offers from its next check on.
  void offer(const std::string& manifest) {
    writeFile(root / "server/updates.manifest.new", manifest);
    fs::rename(root / "server/updates.manifest.new", root / "server/updates.manifest");
  }
  void digests(tools::DigestMode mode) {
    tools::UpdateServerBehaviour behaviour;
    behaviour.digest = mode;
    server->setBehaviour(behaviour);
  }
  void serve(const std::string& name, const std::vector<ZipItem>& items) {
    writeZip((root / "server/packages" / name).string(), items);
  }
  int checks() const {
    int n = 0;
    for (const auto& r : server->requests()) n += r.target == "/ext/updates.php";
    return n;
  }
  // Launcher processes of this test's bundle (a relaunched one is not our child).
  std::vector<pid_t> launchers() { return pidsRunning(launcher); }
  // A first launcher whose client runs hidden, where it says it is, and is
  // linked; the update `line` is offered with a wait of 2 seconds, then of 0.
  pid_t launcherThatGetsAnUpdateDue(const std::string& line) {
    offer(line + " installIn=2\n");
    pid_t pid = spawn({"-nonag"}, firstErr());
    EXPECT_EQ(clientArgs(), (Args{"-start", "server", server->hostPort(), "-hide"})) << readFile(firstErr());
    EXPECT_TRUE(clientReceived("#REQ|location")) << readFile(firstErr());
    // The background download and the check after it, which finds the package.
    EXPECT_TRUE(said(firstErr(), "Download completed OK")) << readFile(firstErr());
    EXPECT_TRUE(waitReal([&] { return count(readFile(firstErr()), " Update in 2\n") >= 2; })) << readFile(firstErr());
    fs::remove(argsFile());
    offer(line + " installIn=0\n");
    return pid;
  }
  std::string imageName() const {
    return zevolib::bundleInfoString(app.string(), "SqueakImageName").value_or("<none>");
  }

  std::unique_ptr<tools::UpdateServer> server;
};

// A client update that becomes due while the client runs: the client is quit,
// the package installed (the new image in the Resources, the old one gone, the
// client pointed at the new one) and the client started again where it was:
// hidden, in its organisation and zevroom. The server sends the digest in upper
// case, which counts as the same digest.
TEST_F(LauncherUpdates, AClientUpdateIsInstalledAndTheClientComesBackAsItWas) {
  digests(tools::DigestMode::kUpperCase);
  serve("ZEVO-1.2.4.zip", {file("ZEVO-V1.2.4.image", "the new image"), file("ZEVO-V1.2.4.changes", "changes")});
  writeFile(app / "Contents/Resources/ZEVO-V1.0.0.image", "the old image");
  pid_t first = launcherThatGetsAnUpdateDue("app version=1.2.4 package=ZEVO-1.2.4.zip");

  EXPECT_EQ(clientArgs(), (Args{"-start", "server", server->hostPort(), "organization", "Sim Org", "zevroom",
                                "Room 7", "-hide"}))
      << readFile(firstErr());
  EXPECT_TRUE(clientReceived("#ZEVO|quit"));
  EXPECT_TRUE(said(firstErr(), "Storing current state for ZEVOAppUpdate: running|hidden|Sim Org|Room 7"));
  EXPECT_TRUE(said(firstErr(), "Update installation completed successfully."));
  EXPECT_EQ(imageName(), "ZEVO-V1.2.4.image");
  EXPECT_EQ(readFile(app / "Contents/Resources/ZEVO-V1.2.4.image"), "the new image");
  EXPECT_FALSE(fs::exists(app / "Contents/Resources/ZEVO-V1.0.0.image"));
  EXPECT_FALSE(fs::exists(root / ("zevo-" + std::to_string(::getuid())) / "ZEVO-1.2.4.zip"))
      << "the package is deleted once installed";
  ASSERT_TRUE(clientReceived("#REQ|version", 2)) << "the new client linked";
  EXPECT_EQ(clients().size(), 1u);
  ::kill(first, SIGTERM);
  int status = 0;
  ASSERT_TRUE(ended(first, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// A client update that is due when the launcher starts: fetched in front of the
// user, installed, and the client started once, hidden ("stopped|auto"); the
// start's own opening then leaves that client alone: no "Oh dear..." box and no
// second client.
TEST_F(LauncherUpdates, AnUpdateDueAtTheStartStartsTheClientOnceAndReportsNoFailure) {
  serve("ZEVO-1.2.4.zip", {file("ZEVO-V1.2.4.image", "the new image")});
  offer("app version=1.2.4 package=ZEVO-1.2.4.zip installIn=0\n");
  pid_t first = spawn({"-nonag"}, firstErr());
  EXPECT_EQ(clientArgs(), (Args{"-start", "server", server->hostPort(), "-hide"})) << readFile(firstErr());
  EXPECT_TRUE(said(firstErr(), "Update installation completed successfully."));
  EXPECT_EQ(imageName(), "ZEVO-V1.2.4.image");
  ASSERT_TRUE(clientReceived("#REQ|location")) << readFile(firstErr());
  EXPECT_TRUE(said(firstErr(), "ZEVO has been started by the launcher already"));
  const std::string err = readFile(firstErr());
  EXPECT_EQ(err.find("Oh dear"), std::string::npos) << err;
  EXPECT_EQ(count(err, "zevolib_launch_zevo_app: "), 1u) << err;
  EXPECT_EQ(clients().size(), 1u);
  ::kill(first, SIGTERM);
  int status = 0;
  ASSERT_TRUE(ended(first, &status));
}

// A package whose digest never matches is fetched twice and never installed; the
// client is started in its old version.
TEST_F(LauncherUpdates, APackageWithAWrongDigestIsNotInstalled) {
  digests(tools::DigestMode::kWrong);
  serve("ZEVO-1.2.4.zip", {file("ZEVO-V1.2.4.image", "the new image")});
  offer("app version=1.2.4 package=ZEVO-1.2.4.zip installIn=0\n");
  const std::string before = listBundle(app);
  spawn({"-nonag"}, firstErr());
  EXPECT_EQ(clientArgs().front(), "-start") << readFile(firstErr());
  EXPECT_TRUE(said(firstErr(), "still does not match its digest after 2 downloads"));
  EXPECT_TRUE(said(firstErr(), "Sorry - the ZEVO update could not be downloaded correctly"));
  EXPECT_EQ(readFile(firstErr()).find("Installing ZEVO App update"), std::string::npos);
  EXPECT_EQ(listBundle(app), before);
  EXPECT_EQ(imageName(), "ZEVO-V1.0.0.image");
}

// A client package that cannot be installed (it lacks the announced image): the
// first start fetches it, fails to install it, says so and ends, as before; the
// next start passes the same package over, with a log line, without fetching it
// again, and starts the client in its current version. A later, different package
// is tried again (and installs).
TEST_F(LauncherUpdates, AClientPackageThatCannotBeInstalledIsPassedOverAtTheNextStart) {
  serve("ZEVO-1.2.4.zip", {file("ZEVO-V1.2.4.changes", "no image")});
  offer("app version=1.2.4 package=ZEVO-1.2.4.zip installIn=0\n");
  const std::string before = listBundle(app);
  auto fetches = [&](const std::string& name) {
    int n = 0;
    for (const auto& r : server->requests()) n += r.target == "/blast/" + name || r.target == "/trickle/" + name;
    return n;
  };
  EXPECT_EQ(run({"-nonag"}, firstErr()), 0) << readFile(firstErr());
  EXPECT_TRUE(said(firstErr(), "Error updating ZEVO App: ")) << readFile(firstErr());
  EXPECT_TRUE(said(firstErr(), "Sorry - there was an error whilst updating ZEVO."));
  EXPECT_FALSE(fs::exists(argsFile())) << "the first start ends without a client";
  EXPECT_EQ(fetches("ZEVO-1.2.4.zip"), 1);
  EXPECT_EQ(listBundle(app), before);

  const fs::path second = root / "second.err";
  pid_t pid = spawn({"-nonag"}, second);
  EXPECT_EQ(clientArgs().front(), "-start") << readFile(second);
  const std::string package = (root / ("zevo-" + std::to_string(::getuid())) / "ZEVO-1.2.4.zip").string();
  EXPECT_TRUE(said(second, "Not installing the ZEVO App update " + package + " again: it could not be installed"))
      << readFile(second);
  EXPECT_EQ(readFile(second).find("Error updating ZEVO App"), std::string::npos);
  EXPECT_EQ(readFile(second).find("Updates need to be downloaded"), std::string::npos);
  EXPECT_EQ(fetches("ZEVO-1.2.4.zip"), 1) << "not fetched again";
  EXPECT_EQ(imageName(), "ZEVO-V1.0.0.image");
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_TRUE(ended(pid, &status));
  killClients();
  fs::remove(argsFile());

  serve("ZEVO-1.2.5.zip", {file("ZEVO-V1.2.5.image", "the fixed image")});
  offer("app version=1.2.5 package=ZEVO-1.2.5.zip installIn=0\n");
  const fs::path third = root / "third.err";
  pid = spawn({"-nonag"}, third);
  EXPECT_EQ(clientArgs().front(), "-start") << readFile(third);
  EXPECT_TRUE(said(third, "Update installation completed successfully.")) << readFile(third);
  EXPECT_EQ(imageName(), "ZEVO-V1.2.5.image");
  ::kill(pid, SIGTERM);
  ASSERT_TRUE(ended(pid, &status));
}

// A launcher update: the client is quit, the package (a launcher bundle with a
// higher version) installed into the bundle, the restore state written to the
// post-update file, the relauncher started with both pids; the old launcher
// ends, the relauncher starts the new one, which reads and removes the file and
// restores the client without checking again.
TEST_F(LauncherUpdates, ALauncherUpdateRelaunchesIntoTheNewLauncherWhichRestoresTheClient) {
  serve("ZEVOLauncher-10.0.0.zip",
        {file(std::string(kLauncherInBundle) + "/Contents/Info.plist",
              infoPlist({{"CFBundleIdentifier", ZEVO_LAUNCHER_BUNDLE_ID},
                         {"CFBundleExecutable", "ZEVOLauncher"},
                         {"CFBundleVersion", "10.0.0"},
                         {"CFBundleShortVersionString", "10.0"}})),
         file(std::string(kLauncherInBundle) + "/Contents/Resources/new.txt", "new")});
  pid_t first = launcherThatGetsAnUpdateDue("launcher.OSX version=10.0.0 package=ZEVOLauncher-10.0.0.zip");
  // All through the relaunch the link's port is held: a socket that tries to take
  // it (as another user's would, in the gap between two launchers) never can.
  std::uint16_t port = 0;
  for (const std::string& e : env)
    if (e.starts_with("ZEVO_LINK_PORT=")) port = std::uint16_t(std::stoi(e.substr(15)));
  std::atomic<bool> relaunched{false};
  std::atomic<int> tries{0}, taken{0};
  std::thread squatter([&] {
    while (!relaunched) {
      const int fd = listenOnLoopback(port);
      ++tries;
      if (fd >= 0) {
        ++taken;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));  // a gap lasts milliseconds
    }
  });

  int status = 0;
  const bool oldEnded = ended(first, &status);
  const bool newStarted = said(firstErr(), "10.0.0 starting") && clientReceived("#REQ|version", 2);
  relaunched = true;
  squatter.join();
  EXPECT_EQ(taken, 0) << "the port was free " << taken << " times in " << tries << " tries";
  EXPECT_GT(tries, 0);
  ASSERT_TRUE(oldEnded) << readFile(firstErr());
  ASSERT_TRUE(newStarted) << readFile(firstErr());
  EXPECT_TRUE(said(firstErr(), "Listening on 127.0.0.1:" + std::to_string(port) +
                                   ", on the socket the previous launcher handed over"))
      << readFile(firstErr());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "its normal termination: status " << status;
  const int checksBefore = checks();
  std::string err = readFile(firstErr());
  EXPECT_NE(err.find("Storing current state for ZEVOLauncherUpdate: running|hidden|Sim Org|Room 7"),
            std::string::npos);
  EXPECT_NE(err.find("Preparing relauncher: pids: 0 " + std::to_string(first) +
                     ", restore: running|hidden|Sim Org|Room 7"),
            std::string::npos)
      << err;
  EXPECT_EQ(zevolib::bundleInfoString((app / kLauncherInBundle).string(), "CFBundleVersion"), "10.0.0");

  // The new launcher: its start line, the restore from the post-update file.
  ASSERT_TRUE(said(firstErr(), "10.0.0 starting")) << readFile(firstErr());
  EXPECT_EQ(clientArgs(), (Args{"-start", "server", server->hostPort(), "organization", "Sim Org", "zevroom",
                                "Room 7", "-hide"}))
      << readFile(firstErr());
  err = readFile(firstErr());
  EXPECT_NE(err.find("postUpdateArg running|hidden|Sim Org|Room 7", err.find("10.0.0 starting")), std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists(root / "post.txt")) << "read and removed";
  ASSERT_TRUE(clientReceived("#REQ|version", 2)) << "the new client linked to the new launcher";
  EXPECT_EQ(checks(), checksBefore) << "a restoring start does not check again";
  EXPECT_EQ(launchers().size(), 1u);
}

// A launcher killed (SIGKILL) while it unpacks a large client package leaves the
// bundle whole in one version, byte for byte; the next launcher finishes or rolls
// back the cut-off install with a log line and leaves no staged copy behind.
TEST_F(LauncherUpdates, ALauncherKilledWhileItUnpacksLeavesOneWholeVersion) {
  std::vector<ZipItem> items;
  for (int i = 0; i < 1500; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "data/part%04d.bin", i);
    items.push_back(file(name, randomBytes(32 << 10, unsigned(i))));
    items.back().stored = true;
  }
  items.push_back(file("ZEVO-V1.2.4.image", "the new image"));
  serve("ZEVO-1.2.4.zip", items);
  offer("app version=1.2.4 package=ZEVO-1.2.4.zip installIn=0\n");
  const std::string before = listBundle(app);

  pid_t first = spawn({"-nonag"}, firstErr());
  const fs::path stagedData = root / ".ZEVO.app.staged/Contents/Resources/data";
  // The moment: the staged copy holds the first of the package's files.
  ASSERT_TRUE(waitReal(
      [&] {
        std::error_code ec;
        return fs::exists(root / ".ZEVO.app.install-journal", ec) && !fs::is_empty(stagedData, ec) && !ec;
      },
      std::chrono::seconds(60)))
      << readFile(firstErr());
  ::kill(first, SIGKILL);
  int status = 0;
  ASSERT_TRUE(ended(first, &status));
  ASSERT_TRUE(WIFSIGNALED(status)) << "killed before it finished: " << readFile(firstErr());
  EXPECT_FALSE(fs::exists(argsFile())) << "it was killed before the client came back";

  // One whole version: the old one, or the new one with every file of the package.
  auto isNew = [&] {
    if (imageName() != "ZEVO-V1.2.4.image") return false;
    for (const ZipItem& item : items)
      if (readFile(app / "Contents/Resources" / item.name) != item.data) return false;
    return true;
  };
  const bool newVersion = listBundle(app) != before;
  if (newVersion) {
    EXPECT_TRUE(isNew()) << "neither version";
  }

  // The next start, with nothing on offer, deals with the cut-off install.
  offer("");
  pid_t second = spawn({"-nonag"}, root / "second.err");
  ASSERT_TRUE(said(root / "second.err", newVersion ? "after the new version was put in place; finished"
                                                   : "; rolled back: the bundle keeps its old version"))
      << readFile(root / "second.err");
  EXPECT_NE(readFile(logFile()).find("An install of "), std::string::npos) << "in the launcher's log too";
  EXPECT_EQ(clientArgs().front(), "-start");
  EXPECT_FALSE(fs::exists(root / ".ZEVO.app.staged"));
  EXPECT_FALSE(fs::exists(root / ".ZEVO.app.install-journal"));
  if (newVersion) {
    EXPECT_TRUE(isNew());
  } else {
    EXPECT_EQ(listBundle(app), before) << "the old version, byte for byte";
  }
  ::kill(second, SIGTERM);
  ASSERT_TRUE(ended(second, &status));
}

}  // namespace
}  // namespace zevo::testing
