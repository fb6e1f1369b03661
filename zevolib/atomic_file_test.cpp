// The shared atomic writer and directory maker, on real files.
#include "zevolib/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "zevolib/test_bundle.h"

namespace zevolib {
namespace {

namespace fs = std::filesystem;

TEST(AtomicFile, ReplacesWithTheModeAndLeavesNoTemporaryFile) {
  const testing::TempDir temp("zevolib-test");
  const std::string root = temp.str();
  const std::string file = root + "/a.conf";
  std::string error;
  ASSERT_TRUE(writeFileAtomically(file, "old", 0600, &error)) << error;
  ASSERT_TRUE(writeFileAtomically(file, "new", 0644, &error)) << error;
  EXPECT_EQ(testing::readFile(file), "new");
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Neither the umask nor the 0600 of the first write may show in the mode.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // directory_iterator lists dot files too, so a temporary file left behind would make this 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);

  // The directory "none" is missing, so creating the temporary file fails; the message still names
  // the target path.
  EXPECT_FALSE(writeFileAtomically(root + "/none/b.conf", "x", 0644, &error));
  EXPECT_NE(error.find("cannot write " + root + "/none/b.conf"), std::string::npos) << error;
}

TEST(AtomicFile, MakesEveryMissingDirectoryButNotThroughAFile) {
  const testing::TempDir temp("zevolib-test");
  const std::string root = temp.str();
  std::string error;
  ASSERT_TRUE(makeDirectories(root + "/a/b/c", 0700, &error)) << error;
  EXPECT_TRUE(fs::is_directory(root + "/a/b/c"));
  EXPECT_TRUE(makeDirectories(root + "/a/b", 0700, &error));
  ASSERT_TRUE(writeFileAtomically(root + "/f", "", 0644));
  // The recursion reaches f, which exists but is no directory, so the error names f and not f/g.
  EXPECT_FALSE(makeDirectories(root + "/f/g", 0700, &error));
  EXPECT_NE(error.find("cannot create " + root + "/f"), std::string::npos) << error;
  EXPECT_EQ(directoryOf("/x"), "/");
  EXPECT_EQ(directoryOf("x"), ".");
  EXPECT_EQ(directoryOf("/x/y/z"), "/x/y");
}

}  // namespace
}  // namespace zevolib
