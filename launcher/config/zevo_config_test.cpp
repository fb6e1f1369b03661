/*
 * Checks the settings class at two levels: the static boolean and trimming rules on plain strings,
 * then whole reads and saves against a real file in a temporary directory. The fixture builds a
 * bundle directory and points the fake process list at it, so the path is found as in the
 * launcher. Each file test writes its own text before it builds a config, or leaves the file
 * absent.
 */
#include "launcher/config/zevo_config.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "launcher/platform/posix_file_system.h"
#include "launcher/platform/testing/fake_client_processes.h"
#include "launcher/ui/testing/recording_log.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;

TEST(ZEVOConfigRules, BooleanRule) {
  // The table pairs accepted spellings with near misses: "on" is false because its first letter is
  // neither Y nor T, and "+" is false because nothing follows the sign.
  struct Case {
    const char* value;
    bool want;
  } cases[] = {{"True", true}, {"true", true}, {"Yes", true},   {"yes", true},  {"1", true},
               {"  +007", true}, {"-1", true}, {"False", false}, {"0", false},   {"No", false},
               {"", false},     {"on", false}, {"000", false},  {"+", false},   {" t", true}};
  for (const auto& c : cases) EXPECT_EQ(sZEVOConfig::readBoolean(c.value), c.want) << c.value;
}

TEST(ZEVOConfigRules, Trimming) {
  EXPECT_EQ(sZEVOConfig::stringByTrimmingWhitespace("  a b \t\r\n"), "a b");
  // Text made only of white space must end as an empty string, with the two trimming ends meeting
  // and not crossing.
  EXPECT_EQ(sZEVOConfig::stringByTrimmingWhitespace(" \n "), "");
}

class ZEVOConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(app / "Contents/Resources");
    conf = app / "Contents/Resources/ZEVO.conf";
  }
  void write(const std::string& text) { testing::writeFile(conf, text); }
  std::string read() { return testing::readFile(conf); }
  // The returned object holds references to the fixture's log, files and processes, so it must not
  // outlive the test.
  sZEVOConfig config() {
    processes.clientBundle = app.string();
    return sZEVOConfig(log, files, processes);
  }
  testing::RecordingLog log;
  PosixFileSystem files;
  testing::FakeClientProcesses processes;

  // Must be declared before `app`, whose initialiser uses it; members are initialised in order of
  // declaration.
  testing::TempDir root{"zevo-conf"};
  fs::path app = root / "ZEVO.app";
  fs::path conf;
};

TEST_F(ZEVOConfigFile, ReadsAndCleansEverySetting) {
  write("[Launch]\nserver=  up.example  \norganization=Acme & Co\nzevroom=\"ZEVO Orientation\"\n"
        "options=-a -b\n\n[Launcher]\ndebug= yes\nshowAllUsers=on\n\n");
  auto c = config();
  // True because all six keys hold text; showAllUsers=on counts as given although it reads as
  // false.
  EXPECT_TRUE(c.refresh());
  EXPECT_EQ(c.server, "up.example");
  EXPECT_EQ(c.organization, "Acme & Co");
  EXPECT_EQ(c.zevroom, "ZEVO Orientation");
  EXPECT_FALSE(c.certified());
  EXPECT_EQ(c.options, "-a -b");
  EXPECT_TRUE(c.debug);
  EXPECT_FALSE(c.showAllUsers);
  EXPECT_EQ(c.confPath, conf.string());
}

TEST_F(ZEVOConfigFile, NonUtf8ValueCountsAsEmpty) {
  write("[Launch]\nserver=bad\xff\n\n");
  auto c = config();
  c.refresh();
  EXPECT_EQ(c.server, "");
}

TEST_F(ZEVOConfigFile, LongestValueThatFitsIsReadWhole) {
  std::string server(72, 's');  // "server=" + 72 bytes = a 79-byte line
  write("[Launch]\nserver=" + server + "\n\n");
  auto c = config();
  c.refresh();
  EXPECT_EQ(c.server, server);
}

TEST_F(ZEVOConfigFile, MissingFileEmptiesStringsAndDebugButKeepsShowAllUsers) {
  auto c = config();
  c.server = "x";
  c.debug = true;
  c.showAllUsers = true;
  // SetUp creates only the directories, so this just makes the absence certain. The save below
  // must not create the file either.
  fs::remove(conf);
  EXPECT_FALSE(c.refresh());
  EXPECT_EQ(c.server, "");
  EXPECT_FALSE(c.debug);
  EXPECT_TRUE(c.showAllUsers);
  EXPECT_FALSE(c.save());
  EXPECT_FALSE(fs::exists(conf));
  EXPECT_TRUE(log.contains("Failed to find ZEVO configuration file " + conf.string()));
  EXPECT_TRUE(log.contains("Cannot save the ZEVO settings to " + conf.string() + ": No such file or directory"));
}

TEST_F(ZEVOConfigFile, FlippingDebugAddsTheLauncherSection) {
  write("[Launch]\nserver=s\norganization=o\nzevroom=\"Lobby\"\noptions=\n\n");
  auto c = config();
  // Set to true beforehand so that the false seen after refresh proves the field was overwritten.
  c.showAllUsers = true;
  c.refresh();
  EXPECT_FALSE(c.showAllUsers);  // no key in the file: off
  c.debug = !c.debug;
  EXPECT_TRUE(c.save());
  const std::string text = read();
  EXPECT_NE(text.find("zevroom=Lobby\n"), std::string::npos);  // quotes are gone
  EXPECT_NE(text.find("[Launcher]\ndebug=True\nshowAllUsers=False\n"), std::string::npos) << text;
  // A second object reads the file afresh, which shows that the flag was stored and not merely
  // kept in memory.
  auto again = config();
  again.refresh();
  EXPECT_TRUE(again.debug);
}

}  // namespace
}  // namespace zevo
