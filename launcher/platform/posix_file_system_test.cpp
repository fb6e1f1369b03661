// PosixFileSystem on real files in a private temporary directory.
#include "launcher/platform/posix_file_system.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/temp_dir.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;

class PosixFileSystemTest : public ::testing::Test {
 protected:
  std::string at(const std::string& name) const { return root + "/" + name; }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted to compare as a list.
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDir dir{"zevo-files"};
  // Members are initialised in the order they are declared, so dir must stay above root.
  std::string root = dir.str();
  PosixFileSystem files;
};

TEST_F(PosixFileSystemTest, WritesAtomicallyReadsBackAndRemoves) {
  const std::string file = at("a.txt");
  EXPECT_FALSE(files.exists(file));
  EXPECT_FALSE(files.readFile(file));
  std::string error;
  // The explicit length 7 (3 + 1 + 3) carries the zero byte; without it the string would end at
  // "one".
  ASSERT_TRUE(files.writeFileAtomically(file, std::string("one\0two", 7), 0600, &error)) << error;
  // The second write meets an existing file of mode 0600, so the checks below show that both
  // content and mode are replaced.
  ASSERT_TRUE(files.writeFileAtomically(file, "second", 0640, &error)) << error;
  EXPECT_EQ(files.readFile(file), "second");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write |
                                                                 fs::perms::group_read);
  EXPECT_EQ(entries(), std::vector<std::string>{"a.txt"}) << "no temporary file left";
  EXPECT_EQ(files.readFile(file, 3), "seco") << "at most the limit and one byte more";
  EXPECT_TRUE(files.remove(file));
  EXPECT_FALSE(files.exists(file));
  // Removing a file that is already gone answers false, not true.
  EXPECT_FALSE(files.remove(file));
}

TEST_F(PosixFileSystemTest, AWriteThatCannotHappenLeavesNothingAndSaysWhy) {
  std::string error;
  // The parent directory does not exist, and an atomic write does not make it.
  EXPECT_FALSE(files.writeFileAtomically(at("missing/a.txt"), "x", 0644, &error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  EXPECT_TRUE(entries().empty());
}

TEST_F(PosixFileSystemTest, AppendsAndTruncates) {
  const std::string file = at("log");
  {
    auto out = files.openForAppending(file, false);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->append("a\n"));
  }
  // The temporary append file is destroyed at the end of this statement, which closes its
  // descriptor before the file is read back.
  files.openForAppending(file, false)->append("b\n");
  EXPECT_EQ(files.readFile(file), "a\nb\n");
  files.openForAppending(file, true)->append("c\n");
  EXPECT_EQ(files.readFile(file), "c\n");
  // O_CREAT makes the file but not its parent directory, so the open fails and gives null.
  EXPECT_FALSE(files.openForAppending(at("missing/log"), false));
}

TEST_F(PosixFileSystemTest, AnAppendedFileIsTheOwnersAlone) {
  const auto mode = [](const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The mask keeps the set-id and sticky bits as well as the permissions, so a stray one would
    // fail the comparison with 0600.
    return st.st_mode & 07777;
  };
  const mode_t old = ::umask(0);  // what the file gets must not depend on the umask
  const std::string created = at("new.log");
  EXPECT_TRUE(files.openForAppending(created, false));
  EXPECT_EQ(mode(created), 0600u);
  // One left by an earlier version, readable (or writable) by everyone, is tightened.
  for (mode_t before : {0644, 0666, 0604}) {
    // The name is the same in each pass and the file stays, so from the second pass on the 0600 in
    // open has no effect and chmod alone sets the starting mode.
    const std::string existing = at("old.log");
    ::close(::open(existing.c_str(), O_WRONLY | O_CREAT, 0600));
    ::chmod(existing.c_str(), before);
    // Truncation is asked for only in the 0666 pass, so the tightening is checked both with and
    // without it.
    EXPECT_TRUE(files.openForAppending(existing, before == 0666));
    EXPECT_EQ(mode(existing), 0600u) << std::oct << before;
  }
  ::umask(old);
}

TEST_F(PosixFileSystemTest, MakesDirectoriesButNotThroughAFile) {
  std::string error;
  ASSERT_TRUE(files.makeDirectories(at("x/y/z"), 0700, &error)) << error;
  EXPECT_TRUE(fs::is_directory(at("x/y/z")));
  // A directory that already exists counts as success, so callers may ask for it again.
  EXPECT_TRUE(files.makeDirectories(at("x/y/z"), 0700, &error)) << "already there";
  ASSERT_TRUE(files.writeFileAtomically(at("f"), "", 0644, &error));
  // Here a path component is a regular file, so no directory can be made beneath it.
  EXPECT_FALSE(files.makeDirectories(at("f/sub"), 0700, &error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

}  // namespace
}  // namespace zevo
