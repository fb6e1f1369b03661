// libZEVOLib.so as the client sees it: its dynamic symbol table, and a C
// program linked against it running from inside a client bundle.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/dynamic_symbols.h"
#include "zevolib/test_bundle.h"
#include "zevolib/zevo_ids.h"

extern char** environ;

namespace {

using ::testing::HasSubstr;
using namespace zevolib::testing;
using zevo::testing::definedDynamicSymbols;

// Runs argv (no shell) with stdout into a file; returns exit status and output.
std::pair<int, std::string> run(std::vector<std::string> argv, const std::string& outFile) {
  // posix_spawnp wants a null-terminated array of writable pointers; they point into argv, the
  // function's own copy, which outlives the child's start.
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A start failure lies far from other results: ENOENT (2 on Linux) gives -1002, while exit codes
  // are 0 to 255 and a death by SIGKILL gives -9.
  if (rc != 0) return {-1000 - rc, ""};
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), readFile(outFile)};
}

TEST(Library, ExportsExactlyTheFourteenFunctions) {
  const std::set<std::string> defined = definedDynamicSymbols(ZEVOLIB_SO_PATH);
  EXPECT_EQ(defined, (std::set<std::string>{
                         "zevolib_activateApp", "zevolib_launch_app", "zevolib_launch_app_at_path",
                         "zevolib_launch_launcher_app", "zevolib_hide_window_buttons", "zevolib_zevo_app_path",
                         "zeolib_exe_path", "zevolib_zevo_launcher_path", "zevolib_zevo_running",
                         "zevolib_quit_zevo_app", "zevolib_launch_zevo_app", "read_line",
                         "GetPrivateProfileString", "WritePrivateProfileString"}));
}

// Puts the C probe in place of a client bundle's program, so that the library, which goes by the
// running program's path, takes app_ for its own bundle.
class LibraryClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // Identifiers of their own: other programs on this machine may look for (and
    // force-quit) processes of the real client's identifier. The launcher is found
    // by its place inside the client, which needs no identifier.
    const std::string id = "test.probe." + std::to_string(getpid());
    app_ = makeBundle(root_ + "/Applications/ZEVO.app", id, "ZEVO", "");
    std::filesystem::create_directories(app_ + "/Contents/MacOS");
    probe_ = app_ + "/Contents/MacOS/ZEVO";
    std::filesystem::copy_file(ZEVOLIB_PROBE_PATH, probe_);
    chmod(probe_.c_str(), 0755);
    launcher_ = makeBundle(app_ + "/Contents/Library/LoginItems/ZEVOLauncher.app", id + ".launcher", "ZEVOLauncher");
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    // Nothing is created at this path, so the registry offers no launcher and only the place
    // inside the client can supply one.
    setenv("ZEVO_APP_DIRS", (root_ + "/none").c_str(), 1);
  }
  void TearDown() override {
    // The probe started the launcher, so its pid is read from the file it left. The test for above
    // 0 matters: atoi gives 0 for text without a number, and kill with 0 would hit the test's own
    // process group.
    if (pidWritten(launcher_)) {
      pid_t pid = pid_t(atoi(readFile(launcher_ + "/pid").c_str()));
      if (pid > 0) kill(-pid, SIGKILL);
    }
  }
  TempDir temp_{"zevolib-test"};
  std::string root_ = temp_.str(), app_, probe_, launcher_;
};

TEST_F(LibraryClient, FindsAndStartsTheLauncherInsideIt) {
  auto [status, out] = run({probe_, "paths"}, root_ + "/out");
  ASSERT_EQ(status, 0);
  EXPECT_THAT(out, HasSubstr("launcher=" + launcher_ + "\n"));

  auto [status2, out2] = run({probe_, "launch-launcher"}, root_ + "/out");
  ASSERT_EQ(status2, 0);
  EXPECT_EQ(out2, "launched=1\n");
  EXPECT_TRUE(recordedArguments(launcher_).empty()) << "the library's copy passes no arguments";
  // The probe is a separate process that keeps the built-in identifiers, so the login item is
  // named after the built-in launcher identifier though written under the private config
  // directory.
  EXPECT_THAT(readFile(root_ + "/config/autostart/" ZEVO_LAUNCHER_BUNDLE_ID ".desktop"),
              HasSubstr("Exec=\"" + launcher_ + "/Contents/MacOS/ZEVOLauncher\""));
}

TEST_F(LibraryClient, ProfileFunctionsFromC) {
  auto [status, out] = run({probe_, "profile", root_ + "/ZEVO.conf"}, root_ + "/out");
  ASSERT_EQ(status, 0);
  // The length counts the nine characters of a.example without the final null.
  EXPECT_EQ(out, "written=1 value=a.example length=9\n");
  EXPECT_EQ(readFile(root_ + "/ZEVO.conf"), "[Launch]\nserver=a.example\n");
}

}  // namespace
