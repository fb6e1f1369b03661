/*
 * Exercises the key file store on a temporary directory, with XDG_CONFIG_HOME pointed into it so
 * that defaultPath() lands there. The helpers write and read the file's raw bytes, so the tests
 * check the format on disk as well as the values returned. A recording log shows what was reported
 * and how often.
 */
#include "launcher/platform/key_file_user_defaults.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/platform/posix_file_system.h"
#include "launcher/platform/testing/recording_system_log.h"
#include "testing/temp_dir.h"
#include "zevolib/zevo_ids.h"

namespace zevo {
namespace {

class KeyFileUserDefaultsTest : public ::testing::Test {
 protected:
  // The variable must be set before defaultPath() runs, because the path is worked out from the
  // environment at that call.
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    path = KeyFileUserDefaults::defaultPath();
  }

  PosixFileSystem files;
  // Creates the directories itself, since no setBool() may have run yet; the mkdir results are
  // ignored because both directories exist from the second call on.
  void writeRaw(const std::string& text) {
    ::mkdir((root + "/config").c_str(), 0700);
    ::mkdir((root + "/config/" ZEVO_LAUNCHER_BUNDLE_ID).c_str(), 0700);
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string readRaw() {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A directory that does not exist gives an empty list, the same as one without entries.
  std::vector<std::string> dirEntries() {
    std::vector<std::string> names;
    if (DIR* d = ::opendir((root + "/config/" ZEVO_LAUNCHER_BUNDLE_ID).c_str())) {
      while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      ::closedir(d);
    }
    return names;
  }

  // Members are initialised in the order of declaration, so dir has to stay above root, which
  // reads it.
  testing::TempDir dir{"zevo-defaults"};
  std::string root = dir.str();
  std::string path;
  testing::RecordingSystemLog log;
};

TEST_F(KeyFileUserDefaultsTest, DefaultPathFollowsXdgConfigHomeElseHomeConfig) {
  const std::string tail = "/" ZEVO_LAUNCHER_BUNDLE_ID "/defaults";
  EXPECT_EQ(path, root + "/config" + tail);
  ::setenv("HOME", "/home/someone", 1);
  // Neither an empty nor a relative value starts with "/", so both fall back to .config under
  // HOME.
  for (const char* xdg : {"", "relative/dir"}) {
    ::setenv("XDG_CONFIG_HOME", xdg, 1);
    EXPECT_EQ(KeyFileUserDefaults::defaultPath(), "/home/someone/.config" + tail) << xdg;
  }
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(KeyFileUserDefaults::defaultPath(), "/home/someone/.config" + tail);
}

TEST_F(KeyFileUserDefaultsTest, ValuesWrittenAreReadBackByALaterInstance) {
  {
    KeyFileUserDefaults defaults(files, path, &log);
    EXPECT_EQ(defaults.boolForKey("startAtLogin"), std::nullopt);
    EXPECT_TRUE(defaults.setBool("startAtLogin", true));
    EXPECT_TRUE(defaults.setBool("other", false));
    EXPECT_TRUE(defaults.setBool("startAtLogin", false));
  }
  KeyFileUserDefaults later(files, path, &log);
  EXPECT_EQ(later.boolForKey("startAtLogin"), false);
  EXPECT_EQ(later.boolForKey("other"), false);
  EXPECT_EQ(later.boolForKey("never"), std::nullopt);
  // "other" comes first although it was written second, because entries are stored in key order,
  // and the rewritten startAtLogin appears once.
  EXPECT_EQ(readRaw(), "other=false\nstartAtLogin=false\n");
  EXPECT_EQ(dirEntries(), std::vector<std::string>{"defaults"});  // no temporary left

  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((root + "/config/" ZEVO_LAUNCHER_BUNDLE_ID).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(KeyFileUserDefaultsTest, AWriteReplacesTheFileInsteadOfRewritingItInPlace) {
  KeyFileUserDefaults defaults(files, path);
  ASSERT_TRUE(defaults.setBool("a", true));
  // The descriptor opened here stays on the first file across the second write. Had that write
  // changed the file in place, the read below would return both lines.
  int oldFd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(oldFd, 0);
  ASSERT_TRUE(defaults.setBool("b", true));
  char buf[64];
  ssize_t n = ::read(oldFd, buf, sizeof buf);
  ::close(oldFd);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "a=true\n");  // a reader keeps a whole file
  EXPECT_EQ(readRaw(), "a=true\nb=true\n");
}

TEST_F(KeyFileUserDefaultsTest, AMalformedFileReadsAsEmptyIsReportedAndIsReplacedByTheNextWrite) {
  // The length 19 is given because a plain C string would end at the embedded NUL: 5 + 1 + 7
  // characters for the key, 5 for "=true" and 1 for the line feed. The last case holds only line
  // feeds, which would parse as an empty but valid file, so the size limit alone makes it
  // malformed.
  const std::string cases[] = {
      "startAtLogin",                         // no "="
      "startAtLogin=yes\n",                   // not a boolean
      "startAtLogin=true\r\n",                // foreign line ending
      "=true\n",                              // empty key
      std::string("start\0AtLogin=true\n", 19),
      "startAtLogin=true\n\xff\xfe\x01garbage",
      std::string(KeyFileUserDefaults::kMaxFileBytes + 1, '\n'),  // too large
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(::testing::PrintToString(text.substr(0, 40)));
    writeRaw(text);
    log.clear();
    // The reported flag belongs to the object, so each case needs a new instance to see its own
    // log line.
    KeyFileUserDefaults defaults(files, path, &log);
    EXPECT_EQ(defaults.boolForKey("startAtLogin"), std::nullopt);
    EXPECT_EQ(defaults.boolForKey("startAtLogin"), std::nullopt);
    ASSERT_EQ(log.lines().size(), 1u);  // reported once, not on every read
    EXPECT_TRUE(log.contains("malformed"));
    EXPECT_TRUE(defaults.setBool("other", true));
    EXPECT_EQ(readRaw(), "other=true\n");
  }
  writeRaw("\nstartAtLogin=true\n\n");  // empty lines are fine
  EXPECT_EQ(KeyFileUserDefaults(files, path).boolForKey("startAtLogin"), true);
}

TEST_F(KeyFileUserDefaultsTest, RefusesKeysTheFileCannotHold) {
  KeyFileUserDefaults defaults(files, path, &log);
  for (const char* key : {"", "a=b", "a\nb", "a\rb"}) {
    EXPECT_FALSE(defaults.setBool(key, true)) << key;
  }
  EXPECT_EQ(log.lines().size(), 4u);
  // The key is checked before store() creates the directory, so a refused key leaves nothing on
  // disk.
  EXPECT_EQ(dirEntries(), std::vector<std::string>{});
}

TEST_F(KeyFileUserDefaultsTest, AnUnwritableLocationFailsWithALogLine) {
  // A regular file stands where a directory would be needed, so creating the parent fails whatever
  // the user's permissions are, even for root.
  std::ofstream(root + "/file") << "x";
  KeyFileUserDefaults defaults(files, root + "/file/sub/defaults", &log);
  EXPECT_FALSE(defaults.setBool("startAtLogin", true));
  EXPECT_EQ(defaults.boolForKey("startAtLogin"), std::nullopt);
  EXPECT_TRUE(log.contains("cannot create"));
}

}  // namespace
}  // namespace zevo
