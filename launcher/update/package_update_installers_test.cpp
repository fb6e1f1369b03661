// The launcher's installers over the real staged package installer, on real
// archives written in the test and a real client bundle in a private directory;
// the processes (pids, the relauncher's start, the bundle paths) are fakes.
#include "launcher/update/package_update_installers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "launcher/platform/package_directory.h"
#include "launcher/platform/posix_file_system.h"
#include "launcher/platform/testing/fake_client_processes.h"
#include "launcher/platform/testing/recording_ui.h"
#include "launcher/platform/update/staged_package_installer.h"
#include "launcher/platform/update/testing/tree_listing.h"
#include "launcher/platform/update/testing/zip_builder.h"
#include "launcher/platform/update_public_key_setting.h"
#include "launcher/ui/testing/recording_log.h"
#include "launcher/update/s_update.h"
#include "testing/bundle_writer.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "zevolib/bundle.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
namespace t = zevo::testing;
using Strings = std::vector<std::string>;

constexpr const char* kSupport = "help@zevo.test";
constexpr const char* kInstallFailed =
    "Sorry - there was an error whilst updating ZEVO. Please try restarting your computer, or contact support at "
    "help@zevo.test";

class FixedPackageDirectory final : public PackageDirectory {
 public:
  explicit FixedPackageDirectory(std::string path) : path_(std::move(path)) {}
  std::optional<std::string> ensure(std::string*) override { return path_; }

 private:
  std::string path_;
};

class Installers : public ::testing::Test {
 protected:
  void SetUp() override {
    t::writeBundle(app, {{"CFBundleIdentifier", "test.zevo.installers"},
                         {"CFBundleExecutable", "ZEVO"},
                         {"CFBundleShortVersionString", "ZEVO 1.2.2"},
                         {"CFBundleGetInfoString", "ZEVO 1.2.2"},
                         {"SqueakImageName", "ZEVO-V1.2.2.image"},
                         {"NSHumanReadableCopyright", "kept"}});
    t::writeFile(app / "Contents/MacOS/ZEVO", "#!/bin/sh\n", 0755);
    for (const char* name : {"ZEVO-V1.2.2.image", "ZEVO-V1.2.2.changes", "ZEVO-V1.2.30.image", "ZEVO.conf",
                             "notes.txt"})
      t::writeFile(resources() / name, std::string("old ") + name);
    t::writeBundle(launcherApp, {{"CFBundleIdentifier", "test.zevo.installers.launcher"},
                                 {"CFBundleExecutable", "ZEVOLauncher"},
                                 {"CFBundleVersion", "1.0.0"}});
    t::writeFile(launcherApp / "Contents/MacOS/ZEVOLauncher", "old launcher", 0755);
    t::writeFile(launcherApp / "Contents/MacOS/relaunch", "old relaunch", 0755);
    processes.clientBundle = app.string();
    processes.launcherBundle = launcherApp.string();
    processes.infoStrings[{launcherApp.string(), "CFBundleExecutable"}] = "ZEVOLauncher";
    fs::create_directories(root / "packages");
  }

  fs::path resources() const { return app / "Contents/Resources"; }
  std::string package(const std::string& name) const { return (root / "packages" / name).string(); }
  // An update record as the check leaves it for a downloaded package.
  sUpdate& record(const std::string& version, const std::string& packageName) {
    update.version = version;
    update.localPath = package(packageName);
    return update;
  }
  std::string infoString(const char* key) const {
    return zevolib::bundleInfoString(app.string(), key).value_or("<none>");
  }
  bool logged(const std::string& text) const { return log.contains(text); }

  t::TempDir root{"zevo-installers"};
  fs::path app = root / "ZEVO.app";
  fs::path launcherApp = app / "Contents/Library/LoginItems/ZEVOLauncher.app";
  fs::path postUpdate = root / "postUpdateArg.txt";
  t::RecordingLog log;
  t::RecordingUi ui;
  t::FakeClientProcesses processes;
  PosixFileSystem files;
  StagedPackageInstaller installer{StagedPackageInstaller::Options{.flushBeforeSwap = false}};
  int exits = 0;
  PackageUpdateInstallers installers{PackageUpdateInstallers::Parts{
      log, ui, processes, files, installer, kSupport, postUpdate.string(), [this] { ++exits; }, "",
      [this] { return linkSocket; }}};
  int linkSocket = 47;  // the link's listening socket, as the launcher would give it
  FixedPackageDirectory packages{(root / "packages").string()};
  UpdatePublicKeySetting key;
  sUpdate update{log, packages, key};
};

// The clean-up case: with version 1.2.3, the older image and changes go,
// ZEVO-V1.2.30.image stays (its name holds ZEVO-V1.2.3), other files stay; the
// client is pointed at the new image, the other Info.plist keys are kept and the
// package is deleted.
TEST_F(Installers, AClientPackageUnpacksIntoTheResourcesAndRepointsTheClient) {
  t::writeZip(package("ZEVO-1.2.3.zip"), {t::file("ZEVO-V1.2.3.image", "new image"),
                                          t::file("ZEVO-V1.2.3.changes", "new changes"),
                                          t::file("fonts/extra.ttf", "a font"), t::file("notes.txt", "new notes")});
  EXPECT_TRUE(installers.updateZEVOApp(record("1.2.3", "ZEVO-1.2.3.zip")));

  EXPECT_EQ(log.lines.at(0).text, "Installing ZEVO App update: " + package("ZEVO-1.2.3.zip"));
  EXPECT_TRUE(logged("Update installation completed successfully."));
  EXPECT_FALSE(fs::exists(package("ZEVO-1.2.3.zip")));
  Strings names;
  for (const auto& e : fs::directory_iterator(resources())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Strings{"ZEVO-V1.2.3.changes", "ZEVO-V1.2.3.image", "ZEVO-V1.2.30.image", "ZEVO.conf", "fonts",
                            "notes.txt"}));
  EXPECT_EQ(t::readFile(resources() / "ZEVO-V1.2.3.image"), "new image");
  EXPECT_EQ(t::readFile(resources() / "notes.txt"), "new notes");
  EXPECT_EQ(t::readFile(resources() / "fonts/extra.ttf"), "a font");
  EXPECT_EQ(infoString("SqueakImageName"), "ZEVO-V1.2.3.image");
  EXPECT_EQ(infoString("CFBundleShortVersionString"), "ZEVO 1.2.3");
  EXPECT_EQ(infoString("CFBundleGetInfoString"), "ZEVO 1.2.3");
  EXPECT_EQ(infoString("NSHumanReadableCopyright"), "kept");
  EXPECT_TRUE(ui.messageBoxes.empty());
  EXPECT_EQ(exits, 0);
}

TEST_F(Installers, AMissingClientPackageIsShownAndTheLauncherGoesOn) {
  const std::string before = t::listTree(app.string());
  EXPECT_TRUE(installers.updateZEVOApp(record("1.2.3", "ZEVO-1.2.3.zip")));
  EXPECT_TRUE(logged("Failed to find ZEVO App update: " + package("ZEVO-1.2.3.zip")));
  EXPECT_EQ(ui.messageBoxes, (Strings{"Couldn't update ZEVO - it may not be installed correctly. Please contact "
                                      "support via help@zevo.test"}));
  EXPECT_EQ(exits, 0);
  EXPECT_EQ(t::listTree(app.string()), before);
}

// Whatever makes the install fail, the bundle stays as it was, the error names
// the cause, the user is told with the support address and the launcher is
// asked to terminate; the package is kept.
TEST_F(Installers, AClientPackageThatCannotBeInstalledChangesNothingAndEndsTheLauncher) {
  struct Case {
    const char* name;
    std::vector<t::ZipItem> items;  // none: not a zip archive
    std::string version;
    std::string error;  // a part of the logged error
  };
  for (const Case& c : {
           Case{"no new image", {t::file("ZEVO-V1.2.4.changes", "c")}, "1.2.4", "lacks the file"},
           Case{"an entry that leaves", {t::file("ZEVO-V1.2.4.image", "i"), t::file("../../escape", "x")}, "1.2.4",
                "escape"},
           Case{"not an archive", {}, "1.2.4", ""},
           Case{"a version that is a path", {t::file("ZEVO-V1.2.4.image", "i")}, "1.2/4", "cannot name an image"},
       }) {
    SCOPED_TRACE(c.name);
    log.lines.clear();
    ui.messageBoxes.clear();
    exits = 0;
    if (c.items.empty()) {
      t::writeFile(package("ZEVO-1.2.4.zip"), "not a zip archive");
    } else {
      t::writeZip(package("ZEVO-1.2.4.zip"), c.items);
    }
    const std::string before = t::listTree(root.str());

    EXPECT_FALSE(installers.updateZEVOApp(record(c.version, "ZEVO-1.2.4.zip")));
    EXPECT_TRUE(logged("Error updating ZEVO App: ")) << log.lines.back().text;
    EXPECT_TRUE(logged(c.error)) << log.lines.back().text;
    EXPECT_FALSE(logged("Update installation completed successfully."));
    EXPECT_EQ(ui.messageBoxes, Strings{kInstallFailed});
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(t::listTree(root.str()), before) << "the bundle, the package and all around them as they were";
    EXPECT_FALSE(fs::exists(root / "escape"));
  }
}

// A package that could not be installed is remembered by its product, path and
// digest, in a file a later launcher reads: the same package is known there, one
// with another digest, path or product is not. A file that cannot be written is
// logged and the package is still known to this launcher.
TEST_F(Installers, APackageThatCouldNotBeInstalledIsKnownToALaterLauncher) {
  const fs::path memory = root / "config/example.launcher/failed-installs";
  auto installersWith = [&](const fs::path& file) {
    return std::make_unique<PackageUpdateInstallers>(PackageUpdateInstallers::Parts{
        log, ui, processes, files, installer, kSupport, postUpdate.string(), [this] { ++exits; }, file.string()});
  };
  t::writeZip(package("ZEVO-1.2.4.zip"), {t::file("ZEVO-V1.2.4.changes", "no image")});
  t::writeZip(package("ZEVOLauncher-1.1.0.zip"), {t::file("Contents/Resources/x", "no launcher program")});
  fs::rename(launcherApp / "Contents/MacOS/ZEVOLauncher", root / "aside");
  {
    auto first = installersWith(memory);
    sUpdate& app = record("1.2.4", "ZEVO-1.2.4.zip");
    app.type = "App";
    app.remoteMD5 = "0123456789abcdef0123456789abcdef";
    EXPECT_FALSE(first->couldNotInstall(app));
    EXPECT_FALSE(first->updateZEVOApp(app));
    EXPECT_TRUE(first->couldNotInstall(app));
    sUpdate launcher{log, packages, key};
    launcher.type = "Launcher";
    launcher.version = "1.1.0";
    launcher.localPath = package("ZEVOLauncher-1.1.0.zip");
    launcher.remoteMD5 = "fedcba9876543210fedcba9876543210";
    EXPECT_TRUE(first->updateZEVOLauncher(launcher, std::string("stopped|auto")));
    EXPECT_TRUE(first->couldNotInstall(launcher));
  }
  EXPECT_EQ(fs::status(memory).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(memory.parent_path()).permissions(), fs::perms::owner_all);

  auto later = installersWith(memory);
  struct Case {
    const char* name;
    std::string type, path, digest;
    bool known;
  };
  for (const Case& c : {
           Case{"the same client package", "App", package("ZEVO-1.2.4.zip"), "0123456789abcdef0123456789abcdef", true},
           Case{"its digest in upper case", "App", package("ZEVO-1.2.4.zip"), "0123456789ABCDEF0123456789ABCDEF", true},
           Case{"the same launcher package", "Launcher", package("ZEVOLauncher-1.1.0.zip"),
                "fedcba9876543210fedcba9876543210", true},
           Case{"another digest", "App", package("ZEVO-1.2.4.zip"), "11111111111111111111111111111111", false},
           Case{"another package name", "App", package("ZEVO-1.2.5.zip"), "0123456789abcdef0123456789abcdef", false},
           Case{"the other product", "Launcher", package("ZEVO-1.2.4.zip"), "0123456789abcdef0123456789abcdef",
                false},
       }) {
    sUpdate u{log, packages, key};
    u.type = c.type;
    u.localPath = c.path;
    u.remoteMD5 = c.digest;
    EXPECT_EQ(later->couldNotInstall(u), c.known) << c.name;
  }

  // Where nothing can be written: logged, and known to this launcher only.
  t::writeFile(root / "blocked", "a file where a directory should be");
  auto blocked = installersWith(root / "blocked/failed-installs");
  log.lines.clear();
  sUpdate& app = record("1.2.4", "ZEVO-1.2.4.zip");
  EXPECT_FALSE(blocked->updateZEVOApp(app));
  EXPECT_TRUE(logged("Could not note in " + (root / "blocked/failed-installs").string() +
                     " that the App update package " + package("ZEVO-1.2.4.zip") + " cannot be installed ("));
  EXPECT_TRUE(blocked->couldNotInstall(app));
  EXPECT_FALSE(installersWith(root / "blocked/failed-installs")->couldNotInstall(app));
}

// A launcher package unpacks into the bundle's root; the restore state goes to the
// post-update file, the console names both pids, and the relauncher of the
// launcher's own bundle gets exactly P, c, s and R; then the launcher ends. Its
// own paths are taken before the install: afterwards the running program's own
// bundle can no longer be found (played here by the fake).
TEST_F(Installers, ALauncherPackageIsInstalledAndTheLauncherRelaunched) {
  t::writeZip(package("ZEVOLauncher-1.1.0.zip"),
              {t::file("Contents/Library/LoginItems/ZEVOLauncher.app/Contents/Info.plist",
                       t::infoPlist({{"CFBundleIdentifier", "test.zevo.installers.launcher"},
                                     {"CFBundleExecutable", "ZEVOLauncher"},
                                     {"CFBundleVersion", "1.1.0"}})),
               t::file("Contents/Library/LoginItems/ZEVOLauncher.app/Contents/MacOS/ZEVOLauncher", "new launcher",
                       0755)});
  installer.setCheckpointForTesting([this](const char* where) {
    if (std::string(where) == "swapped") processes.launcherBundle.reset();
  });
  processes.pid = 5150;
  processes.running = true;  // a client the decision could not quit would be named
  EXPECT_FALSE(installers.updateZEVOLauncher(record("1.1.0", "ZEVOLauncher-1.1.0.zip"),
                                             std::string("running|hidden|Acme|Room 7")));

  EXPECT_TRUE(logged("Update installation completed successfully."));
  EXPECT_EQ(zevolib::bundleInfoString(launcherApp.string(), "CFBundleVersion"), "1.1.0");
  EXPECT_EQ(t::readFile(launcherApp / "Contents/MacOS/ZEVOLauncher"), "new launcher");
  EXPECT_EQ(t::readFile(launcherApp / "Contents/MacOS/relaunch"), "old relaunch");
  EXPECT_TRUE(fs::exists(package("ZEVOLauncher-1.1.0.zip"))) << "the package is left in place";
  EXPECT_EQ(t::readFile(postUpdate), "running|hidden|Acme|Room 7");
  EXPECT_EQ(fs::status(postUpdate).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines.back().level, t::RecordingLog::Line::kConsole);
  EXPECT_EQ(log.lines.back().text, "Preparing relauncher: pids: 5150 4100, restore: running|hidden|Acme|Room 7");
  ASSERT_EQ(processes.detachedStarts.size(), 1u);
  EXPECT_EQ(processes.detachedStarts[0].first, (launcherApp / "Contents/MacOS/relaunch").string());
  EXPECT_EQ(processes.detachedStarts[0].second, (Strings{app.string(), "5150", "4100", "running|hidden|Acme|Room 7"}));
  EXPECT_EQ(processes.detachedLinkSockets, std::vector<int>{47}) << "the port is handed on, never left free";
  EXPECT_EQ(exits, 1);
  EXPECT_TRUE(ui.messageBoxes.empty());
}

// Without a restore state no post-update file is written (one left over is not
// touched), and the relauncher gets an empty fourth argument.
TEST_F(Installers, WithoutARestoreStateNoPostUpdateFileIsWritten) {
  t::writeZip(package("ZEVOLauncher-1.1.0.zip"), {t::file("Contents/Resources/extra.txt", "x")});
  for (const std::optional<std::string>& state : {std::optional<std::string>(), std::optional<std::string>("")}) {
    processes.detachedStarts.clear();
    EXPECT_FALSE(installers.updateZEVOLauncher(record("1.1.0", "ZEVOLauncher-1.1.0.zip"), state));
    EXPECT_FALSE(fs::exists(postUpdate));
    ASSERT_EQ(processes.detachedStarts.size(), 1u);
    EXPECT_EQ(processes.detachedStarts[0].second, (Strings{app.string(), "0", "4100", ""}));
    EXPECT_EQ(log.lines.back().text, "Preparing relauncher: pids: 0 4100, restore: ");
  }
}

// A launcher package that cannot be installed never relaunches: the bundle stays
// as it was, the error is logged and shown, and the running launcher goes on.
TEST_F(Installers, ALauncherPackageThatCannotBeInstalledKeepsTheRunningLauncher) {
  struct Case {
    const char* name;
    std::vector<t::ZipItem> items;
    std::string error;
    const char* missingBefore = nullptr;  // a file of the launcher the bundle lacks already
  };
  for (const Case& c : {
           Case{"a link that leaves", {t::symlink("Contents/outside", "/tmp")}, "outside"},
           Case{"no launcher program afterwards", {t::file("Contents/Resources/x", "x")},
                "lacks the file Contents/Library/LoginItems/ZEVOLauncher.app/Contents/MacOS/ZEVOLauncher",
                "ZEVOLauncher"},
           Case{"no relauncher afterwards", {t::file("Contents/Resources/x", "x")},
                "lacks the file Contents/Library/LoginItems/ZEVOLauncher.app/Contents/MacOS/relaunch", "relaunch"},
           Case{"missing", {}, "is missing"},
       }) {
    SCOPED_TRACE(c.name);
    log.lines.clear();
    ui.messageBoxes.clear();
    fs::remove(package("ZEVOLauncher-1.1.0.zip"));
    if (!c.items.empty()) t::writeZip(package("ZEVOLauncher-1.1.0.zip"), c.items);
    const fs::path missing = launcherApp / "Contents/MacOS" / (c.missingBefore ? c.missingBefore : "");
    if (c.missingBefore) fs::rename(missing, root / "aside");
    const std::string before = t::listTree(app.string());

    EXPECT_TRUE(installers.updateZEVOLauncher(record("1.1.0", "ZEVOLauncher-1.1.0.zip"), std::string("stopped|auto")));
    EXPECT_TRUE(logged("Error updating ZEVO Launcher: ")) << log.lines.back().text;
    EXPECT_TRUE(logged(c.error)) << log.lines.back().text;
    EXPECT_EQ(ui.messageBoxes, Strings{kInstallFailed});
    EXPECT_TRUE(processes.detachedStarts.empty());
    EXPECT_FALSE(fs::exists(postUpdate));
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(t::listTree(app.string()), before);
    if (c.missingBefore) fs::rename(root / "aside", missing);
  }
}

// A relauncher that cannot be started leaves the launcher running (in the
// bundle's new version on disk), and takes the post-update file back so that a
// later start is not taken for a restore.
TEST_F(Installers, ARelauncherThatCannotStartLeavesTheLauncherRunning) {
  t::writeZip(package("ZEVOLauncher-1.1.0.zip"), {t::file("Contents/Resources/extra.txt", "x")});
  processes.startDetachedSucceeds = false;
  EXPECT_TRUE(installers.updateZEVOLauncher(record("1.1.0", "ZEVOLauncher-1.1.0.zip"), std::string("stopped|auto")));
  EXPECT_TRUE(fs::exists(app / "Contents/Resources/extra.txt")) << "installed";
  EXPECT_TRUE(logged("Could not start the relauncher " + (launcherApp / "Contents/MacOS/relaunch").string()));
  EXPECT_FALSE(fs::exists(postUpdate));
  EXPECT_EQ(exits, 0);
}

// An install cut off in an earlier run is rolled back at the next start, and the
// recovery says so; with nothing unfinished it says nothing.
TEST_F(Installers, TheStartRecoversAnInstallThatWasCutOff) {
  EXPECT_EQ(installers.recoverInterruptedInstall(), "");
  const std::string before = t::listTree(app.string());
  t::writeZip(package("ZEVO-1.2.3.zip"), {t::file("ZEVO-V1.2.3.image", "new image")});
  // The kill: a launcher process that ends for good half-way through unpacking.
  pid_t pid = ::fork();
  if (pid == 0) {
    installer.setCheckpointForTesting([](const char* where) {
      if (std::string(where) == "unpacked") ::_exit(0);
    });
    installers.updateZEVOApp(record("1.2.3", "ZEVO-1.2.3.zip"));
    ::_exit(1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the install was not cut off";
  EXPECT_TRUE(fs::exists(root / ".ZEVO.app.staged"));

  const std::string recovered = installers.recoverInterruptedInstall();
  EXPECT_NE(recovered.find("was cut off while it was being staged; rolled back"), std::string::npos) << recovered;
  EXPECT_EQ(t::listTree(app.string()), before);
  EXPECT_EQ(t::listTree(root.str()).find(".ZEVO.app."), std::string::npos) << "no staged copy, no journal";
  EXPECT_EQ(installers.recoverInterruptedInstall(), "");
}

}  // namespace
}  // namespace zevo
