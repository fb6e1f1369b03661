// The two options of the status menu when ZEVO.conf cannot be written: the
// launcher object over a real configuration file whose folder is made read-only
// (by its mode, or, when the test runs as root, whom modes do not stop, by a
// read-only bind mount of the folder in a mount namespace of the test's own).
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "launcher/link/link_test_support.h"
#include "launcher/platform/posix_file_system.h"
#include "launcher/platform/testing/fake_client_processes.h"
#include "launcher/platform/testing/fake_http_client.h"
#include "launcher/platform/testing/memory_user_defaults.h"
#include "launcher/platform/testing/recording_orientation_window.h"
#include "launcher/platform/testing/recording_status_item.h"
#include "launcher/update/null_update_check.h"
#include "launcher/zevo_launcher.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace zevo::testing {
namespace {

namespace fs = std::filesystem;

// Makes a folder read-only for this process until release() or destruction.
// Empty reason(): it is; otherwise why it could not be made so.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const fs::path& folder) : folder_(folder) {
    if (::geteuid() != 0) {
      if (::chmod(folder.c_str(), 0555) != 0) reason_ = std::string("chmod: ") + std::strerror(errno);
      return;
    }
    // Root writes whatever the modes say: bind the folder read-only over itself,
    // in a mount namespace that nobody else sees.
    static const std::string namespaceError = [] {
      if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("private mounts: ") + std::strerror(errno);
      return std::string();
    }();
    reason_ = namespaceError;
    if (!reason_.empty()) return;
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      reason_ = std::string("bind mount: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
    if (::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      reason_ = std::string("read-only remount: ") + std::strerror(errno);
  }
  ~ReadOnlyFolder() { release(); }
  const std::string& reason() const { return reason_; }
  void release() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    else if (::geteuid() != 0) ::chmod(folder_.c_str(), 0755);
    mounted_ = false;
  }

 private:
  fs::path folder_;
  std::string reason_;
  bool mounted_ = false;
};

class SettingsNotSaved : public ::testing::Test {
 protected:
  SettingsNotSaved() {
    writeFile(conf, "[Launch]\nserver=up.example\n\n[Launcher]\ndebug=False\nshowAllUsers=True\n");
    processes.clientBundle = (root / "ZEVO.app").string();
    log = std::make_unique<ZNLog>(ui, syslog, clock, files, (root / "zevo.log").string(),
                                  ZNLog::Hooks{[this] { return launcher && launcher->ZEVOConfig().debug; }});
    launcher = std::make_unique<ZEVOLauncher>(
        LauncherPlatform{loop, ui, defaults, files, processes, http, statusItem, orientationWindow}, *log,
        Settings::defaults(), std::vector<std::string>{"/x/ZEVOLauncher"},
        [](ZEVOLauncher&) { return std::make_unique<NullUpdateCheck>(); });
    launcher->ZEVOConfig().refresh();
    launcher->menus().initialiseMenus();
  }
  ~SettingsNotSaved() override {
    launcher.reset();
    log.reset();
  }
  StatusMenu& m() { return launcher->menus().entries(); }
  int logged(const std::string& text) const {
    int n = 0;
    for (const auto& line : syslog.lines) n += line.find(text) != std::string::npos;
    return n;
  }

  TempDir root{"zevo-settings"};
  const fs::path conf = root / "ZEVO.app/Contents/Resources/ZEVO.conf";
  PosixRunLoop loop{PosixRunLoop::ClockMode::kVirtual};
  RecordingUi ui;
  FixedClock clock;
  PosixFileSystem files;
  FakeClientProcesses processes;
  FakeHttpClient http;
  RecordingOrientationWindow orientationWindow;
  LinesLog syslog;
  MemoryUserDefaults defaults;
  RecordingStatusItem statusItem;
  std::unique_ptr<ZNLog> log;
  std::unique_ptr<ZEVOLauncher> launcher;
};

TEST_F(SettingsNotSaved, AnOptionThatCannotBeSavedIsLoggedAndKeepsTheSavedState) {
  const std::string before = readFile(conf);
  ASSERT_FALSE(m().mnuLogDebug->checked());
  ASSERT_TRUE(m().mnuShowAllUsers->checked());
  ReadOnlyFolder readOnly(conf.parent_path());
  if (!readOnly.reason().empty()) GTEST_SKIP() << "cannot make the folder read-only: " << readOnly.reason();

  m().mnuLogDebug->choose();
  m().mnuShowAllUsers->choose();
  const std::string cannot = "Cannot save the ZEVO settings to " + conf.string() + ": ";
  EXPECT_EQ(logged(cannot), 2);
  EXPECT_EQ(logged(cannot + (::geteuid() == 0 ? "Read-only file system" : "Permission denied")), 2);
  EXPECT_FALSE(m().mnuLogDebug->checked());
  EXPECT_FALSE(launcher->ZEVOConfig().debug);
  EXPECT_TRUE(m().mnuShowAllUsers->checked());
  EXPECT_TRUE(launcher->ZEVOConfig().showAllUsers);
  EXPECT_EQ(readFile(conf), before);

  // Writable again: the next choice is saved.
  readOnly.release();
  m().mnuLogDebug->choose();
  EXPECT_TRUE(m().mnuLogDebug->checked());
  EXPECT_NE(readFile(conf).find("debug=True\n"), std::string::npos);
  EXPECT_EQ(logged(cannot), 2);
}

}  // namespace
}  // namespace zevo::testing
