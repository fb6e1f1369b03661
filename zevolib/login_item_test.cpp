// The login item as an XDG autostart entry, in a private XDG_CONFIG_HOME.

#include <stdlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zevolib/login_item.h"
#include "zevolib/test_bundle.h"

namespace zevolib {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace zevolib::testing;

// The environment belongs to the whole process and outlives a test, so the variable is set again
// before each one. That undoes the relative value which the fallback test leaves behind.
class LoginItem : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
  }
  TempDir temp_{"zevolib-test"};
  // Must stay below temp_: members are initialized in the order of declaration, and this one reads
  // the directory's path.
  std::string root_ = temp_.str();
  const std::string id_ = "example.zevo.ZEVO.launcher";
};

// Follows one entry through its life: missing, enabled, disabled, then enabled again from the file
// alone. The steps build on each other, hence ASSERT for the changes that later checks need.
TEST_F(LoginItem, RoundTripsThroughTheAutostartEntry) {
  const std::string launcher = makeBundle(root_ + "/ZEVOLauncher.app", id_, "ZEVOLauncher");
  const std::string file = root_ + "/config/autostart/" + id_ + ".desktop";
  EXPECT_EQ(loginItemFile(id_), file);
  EXPECT_FALSE(loginItemEnabled(id_)) << "a missing entry is off";
  EXPECT_TRUE(disableLoginItem(id_));
  EXPECT_FALSE(exists(file)) << "disabling creates nothing";

  ASSERT_TRUE(setLoginItemEnabled(id_, true, launcher));
  EXPECT_TRUE(loginItemEnabled(id_));
  EXPECT_EQ(readFile(file),
            "[Desktop Entry]\nType=Application\nName=ZEVOLauncher\nExec=\"" + launcher +
                "/Contents/MacOS/ZEVOLauncher\"\nTerminal=false\nHidden=false\nX-GNOME-Autostart-enabled=true\n");

  ASSERT_TRUE(setLoginItemEnabled(id_, false, launcher));
  EXPECT_FALSE(loginItemEnabled(id_));
  EXPECT_THAT(readFile(file), HasSubstr("\nHidden=true\n"));
  EXPECT_THAT(readFile(file), HasSubstr("Exec=")) << "the entry stays, disabled";

  // Re-enabling without a readable bundle keeps the entry as it is.
  ASSERT_TRUE(enableLoginItem(id_, root_ + "/nowhere.app"));
  EXPECT_TRUE(loginItemEnabled(id_));
  // Finding the launcher's path here shows that the old Exec line was copied, since the bundle
  // named in the call does not exist.
  EXPECT_THAT(readFile(file), HasSubstr("Exec=\"" + launcher));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_ + "/config/autostart"),
                          std::filesystem::directory_iterator()),
            1) << "no temporary file left";
}

// A switch counts only inside its own group: Hidden=true under [Other] leaves the entry enabled.
TEST_F(LoginItem, DisabledByEitherSwitchInTheDesktopEntryGroup) {
  const std::string file = loginItemFile(id_);
  struct Case {
    const char* text;
    bool enabled;
  } cases[] = {
      {"[Desktop Entry]\nExec=x\n", true},
      {"[Desktop Entry]\nHidden=true\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nExec=x\n[Other]\nHidden=true\n", true},
      {"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    writeFile(file, c.text);
    EXPECT_EQ(loginItemEnabled(id_), c.enabled);
    // Starting from each text, the entry is then switched on and off, so the rewriting is also
    // tried on entries this library did not write.
    ASSERT_TRUE(enableLoginItem(id_, ""));
    EXPECT_TRUE(loginItemEnabled(id_));
    ASSERT_TRUE(disableLoginItem(id_));
    EXPECT_FALSE(loginItemEnabled(id_));
  }
}

TEST_F(LoginItem, ProgramPathIsQuotedForTheExecKey) {
  // The path holds every character that the quoting treats specially, apart from a line feed. The
  // expected text is escaped once more as a C++ literal: \\\\$ there stands for \\$ in the file,
  // and the program's final backslash appears as four.
  const std::string launcher = makeBundle(root_ + "/My $dir \"q\" 100%/ZEVOLauncher.app", id_, "ZEVO`x`\\");
  ASSERT_TRUE(enableLoginItem(id_, launcher));
  EXPECT_THAT(readFile(loginItemFile(id_)),
              HasSubstr("Exec=\"" + root_ + "/My \\\\$dir \\\\\"q\\\\\" 100%%/ZEVOLauncher.app/Contents/MacOS/ZEVO\\\\`x\\\\`\\\\\\\\\"\n"));
}

TEST_F(LoginItem, ConfigHomeFallsBackToHome) {
  // A relative value is passed over, so the path must come from HOME.
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  setenv("HOME", root_.c_str(), 1);
  EXPECT_EQ(loginItemFile(id_), root_ + "/.config/autostart/" + id_ + ".desktop");
  // The slash is refused before the bundle is looked at.
  EXPECT_FALSE(enableLoginItem("a/b", root_)) << "an identifier is never a path";
}

}  // namespace
}  // namespace zevolib
