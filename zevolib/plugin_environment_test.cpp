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

TEST(PluginEnvironment, NamesTheDirectoryUnlessTheUserChoseOne) {
  const std::string dir = "/apps/ZEVO.app/Contents/PlugIns/";
  struct Case {
    const char* what;
    std::vector<std::string> given, expected;
  } cases[] = {
      {"nothing set", {"HOME=/h", "PATH=/bin"},
       {"HOME=/h", "PATH=/bin", "SQUEAK_PLUGINS=" + dir, "SQUEAK_PLUGIN_PATH=" + dir}},
      {"the user's plug-in directory stays", {"SQUEAK_PLUGINS=/mine", "X=1"},
       {"SQUEAK_PLUGINS=/mine", "X=1", "SQUEAK_PLUGIN_PATH=" + dir}},
      {"an empty one counts as unset", {"SQUEAK_PLUGINS=", "X=1"},
       {"X=1", "SQUEAK_PLUGINS=" + dir, "SQUEAK_PLUGIN_PATH=" + dir}},
      {"the directory goes first in the search list", {"SQUEAK_PLUGIN_PATH=/a:/b"},
       {"SQUEAK_PLUGINS=" + dir, "SQUEAK_PLUGIN_PATH=" + dir + ":/a:/b"}},
      {"and only once, empty entries dropped",
       {"SQUEAK_PLUGIN_PATH=/apps/ZEVO.app/Contents/PlugIns:/a::" + dir + ":/b/"},
       {"SQUEAK_PLUGINS=" + dir, "SQUEAK_PLUGIN_PATH=" + dir + ":/a:/b/"}},
      {"names that only begin alike are other variables",
       {"SQUEAK_PLUGINSX=1", "SQUEAK_PLUGIN_PATHS=2"},
       {"SQUEAK_PLUGINSX=1", "SQUEAK_PLUGIN_PATHS=2", "SQUEAK_PLUGINS=" + dir, "SQUEAK_PLUGIN_PATH=" + dir}},
  };
  for (const Case& c : cases)
    EXPECT_THAT(withPluginDirectory(c.given, dir), ElementsAreArray(c.expected)) << c.what;
}

TEST(PluginEnvironment, ABundleWithPlugInsLaunchesWithItsDirectoryNamed) {
  TempDir temp("zevolib-plugins");
  const std::string root = std::filesystem::canonical(temp.str()).string();
  const std::string withPlugins = makeBundle(root + "/With.app", "test.zevo.plugins");
  std::filesystem::create_directories(withPlugins + "/Contents/PlugIns");
  const std::string without = makeBundle(root + "/Without.app", "test.zevo.plugins");
  EXPECT_EQ(bundlePluginDirectory(without), "");
  EXPECT_EQ(bundlePluginDirectory(withPlugins), withPlugins + "/Contents/PlugIns/");

  ::unsetenv("SQUEAK_PLUGINS");
  ::setenv("SQUEAK_PLUGIN_PATH", "/elsewhere", 1);
  ::setenv("ZEVO_PLUGIN_TEST_MARK", "kept", 1);
  auto launchedEnvironment = [](const std::string& bundle, const char* name) {
    LaunchResult launched = launchBundle(bundle, nullptr);
    EXPECT_TRUE(launched) << launched.error;
    pid_t pid = recordedPid(bundle);
    std::optional<std::string> value = processEnvironmentValue("/proc/" + std::to_string(pid), name);
    if (pid > 0) kill(pid, SIGKILL);
    return value.value_or("(unset)");
  };
  const std::string dir = withPlugins + "/Contents/PlugIns/";
  EXPECT_EQ(launchedEnvironment(withPlugins, "SQUEAK_PLUGINS"), dir);
  std::filesystem::remove(withPlugins + "/pid");
  EXPECT_EQ(launchedEnvironment(withPlugins, "SQUEAK_PLUGIN_PATH"), dir + ":/elsewhere");
  std::filesystem::remove(withPlugins + "/pid");
  EXPECT_EQ(launchedEnvironment(withPlugins, "ZEVO_PLUGIN_TEST_MARK"), "kept");
  EXPECT_EQ(launchedEnvironment(without, "SQUEAK_PLUGIN_PATH"), "/elsewhere");
  ::unsetenv("SQUEAK_PLUGIN_PATH");
  ::unsetenv("ZEVO_PLUGIN_TEST_MARK");
}

}  // namespace
}  // namespace zevolib
