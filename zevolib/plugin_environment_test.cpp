// The plug-in directory in a launched bundle's environment: the rules, and a real
// launch of a bundle with and without Contents/PlugIns.
#include "zevolib/plugin_environment.h"

#include <signal.h>
#include <stdlib.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zevolib/app_launch.h"
#include "zevolib/process_info.h"
#include "zevolib/test_bundle.h"

namespace zevolib {
namespace {

using ::testing::ElementsAreArray;
using namespace zevolib::testing;

// Checks the search-list rules in two stages: first on plain lists of entries, with no process
// involved, then on real launches whose environment is read back from /proc. The launch test sets
// variables in its own process, so a launched program sees them only if they are passed on. It
// removes them at the end.
TEST(PluginEnvironment, TheDirectoryComesFirstInTheSearchList) {
  const std::string dir = "/apps/ZEVO.app/Contents/PlugIns/";
  // Entries are compared in order, and a rewritten SQUEAK_PLUGIN_PATH is expected last, even when
  // it was given first. The directory counts as the same with or without its trailing slash, while
  // other entries keep their spelling: "/b/" stays "/b/".
  struct Case {
    const char* what;
    std::vector<std::string> given, expected;
  } cases[] = {
      {"nothing set", {"HOME=/h", "PATH=/bin"}, {"HOME=/h", "PATH=/bin", "SQUEAK_PLUGIN_PATH=" + dir}},
      {"the user's entries follow", {"SQUEAK_PLUGIN_PATH=/a:/b", "X=1"}, {"X=1", "SQUEAK_PLUGIN_PATH=" + dir + ":/a:/b"}},
      {"the directory only once, empty entries dropped",
       {"SQUEAK_PLUGIN_PATH=/apps/ZEVO.app/Contents/PlugIns:/a::" + dir + ":/b/"},
       {"SQUEAK_PLUGIN_PATH=" + dir + ":/a:/b/"}},
      {"an empty list", {"SQUEAK_PLUGIN_PATH="}, {"SQUEAK_PLUGIN_PATH=" + dir}},
      {"the VM's own directory setting stays the user's", {"SQUEAK_PLUGINS=/mine"},
       {"SQUEAK_PLUGINS=/mine", "SQUEAK_PLUGIN_PATH=" + dir}},
      {"names that only begin alike are other variables", {"SQUEAK_PLUGIN_PATHS=2"},
       {"SQUEAK_PLUGIN_PATHS=2", "SQUEAK_PLUGIN_PATH=" + dir}},
  };
  for (const Case& c : cases)
    EXPECT_THAT(withPluginDirectory(c.given, dir), ElementsAreArray(c.expected)) << c.what;
}

TEST(PluginEnvironment, ABundleWithPlugInsLaunchesWithItsDirectoryNamed) {
  TempDir temp("zevolib-plugins");
  // With symbolic links resolved up front, the expected strings match whether or not a path is
  // resolved along the way.
  const std::string root = std::filesystem::canonical(temp.str()).string();
  const std::string withPlugins = makeBundle(root + "/With.app", "test.zevo.plugins");
  std::filesystem::create_directories(withPlugins + "/Contents/PlugIns");
  const std::string without = makeBundle(root + "/Without.app", "test.zevo.plugins");
  EXPECT_EQ(bundlePluginDirectory(without), "");
  EXPECT_EQ(bundlePluginDirectory(withPlugins), withPlugins + "/Contents/PlugIns/");

  ::setenv("SQUEAK_PLUGIN_PATH", "/elsewhere", 1);
  ::setenv("ZEVO_PLUGIN_TEST_MARK", "kept", 1);
  auto launchedEnvironment = [](const std::string& bundle, const char* name) {
    LaunchResult launched = launchBundle(bundle, nullptr);
    EXPECT_TRUE(launched) << launched.error;
    pid_t pid = recordedPid(bundle);
    // Must come before the kill, because /proc holds the environment only while the process lives;
    // the recording script waits on its FIFO until then.
    std::optional<std::string> value = processEnvironmentValue("/proc/" + std::to_string(pid), name);
    // recordedPid gives -1 on a timeout, and kill(-1, SIGKILL) would hit every process the user
    // may signal.
    if (pid > 0) kill(pid, SIGKILL);
    std::filesystem::remove(bundle + "/pid");  // the next launch writes its own
    return value.value_or("(unset)");
  };
  const std::string dir = withPlugins + "/Contents/PlugIns/";
  EXPECT_EQ(launchedEnvironment(withPlugins, "SQUEAK_PLUGIN_PATH"), dir + ":/elsewhere");
  EXPECT_EQ(launchedEnvironment(withPlugins, "ZEVO_PLUGIN_TEST_MARK"), "kept");
  EXPECT_EQ(launchedEnvironment(without, "SQUEAK_PLUGIN_PATH"), "/elsewhere");
  ::unsetenv("SQUEAK_PLUGIN_PATH");
  ::unsetenv("ZEVO_PLUGIN_TEST_MARK");
}

}  // namespace
}  // namespace zevolib
