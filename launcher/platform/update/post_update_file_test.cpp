/*
 * Runs PostUpdateFile against real files in a temporary directory with the permissions of
 * /var/tmp. The tests cover a normal write and take, a link planted before a write, entries that
 * take() must refuse and remove, and entries of another user that it must leave alone. The last of
 * these needs root, since only root can give a file away.
 */
#include "launcher/platform/update/post_update_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using zevo::testing::readFile;
using zevo::testing::writeFile;
using Status = PostUpdateFile::Taken::Status;

// A world-writable sticky directory of our own, like /var/tmp.
class PostUpdateFileTest : public ::testing::Test {
 protected:
  // chmod() is not narrowed by the umask as a creation mode would be, so the directory really gets
  // the sticky bit and write access for everyone.
  void SetUp() override {
    dir_ = temp_.str();
    ::chmod(dir_.c_str(), 01777);
    path_ = dir_ + "/postUpdateArg.txt";
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    // A directory iterator has no fixed order; sorting makes the list comparable.
    std::sort(out.begin(), out.end());
    return out;
  }

  zevo::testing::TempDir temp_{"zevo-post-update-test"};
  std::string dir_, path_;
};

TEST_F(PostUpdateFileTest, WrittenThroughAFileOfOurOwnThenTakenOnce) {
  PostUpdateFile file(path_);
  EXPECT_EQ(file.take().status, Status::Absent);
  std::string error;
  ASSERT_TRUE(file.write("running|visible|Acme Ltd|Lobby é", &error)) << error;
  // The single name shows that the temporary file of the atomic write is gone.
  EXPECT_EQ(names(), std::vector<std::string>{"postUpdateArg.txt"});
  EXPECT_EQ(fs::status(path_).permissions(), fs::perms(0600));
  ASSERT_TRUE(file.write("stopped|auto", &error)) << error;  // replaces
  PostUpdateFile::Taken taken = file.take();
  EXPECT_EQ(taken.status, Status::Read);
  EXPECT_EQ(taken.bytes, "stopped|auto");
  EXPECT_TRUE(taken.removed);
  EXPECT_TRUE(names().empty());
  // The first take() removed the file, so the state cannot be applied a second time.
  EXPECT_EQ(file.take().status, Status::Absent);
}

TEST_F(PostUpdateFileTest, WritingReplacesAPlantedLinkAndNeverWritesThroughIt) {
  writeFile(dir_ + "/target", "precious");
  fs::create_symlink(dir_ + "/target", path_);
  std::string error;
  ASSERT_TRUE(PostUpdateFile(path_).write("stopped|noauto", &error)) << error;
  // Had the write gone through the link, the target would hold the new text and the path would
  // still be a link.
  EXPECT_EQ(readFile(dir_ + "/target"), "precious");
  EXPECT_FALSE(fs::is_symlink(path_));
  EXPECT_EQ(readFile(path_), "stopped|noauto");
}

TEST_F(PostUpdateFileTest, WhatIsNotOurPlainSmallFileIsRefusedAndRemovedOnlyWhenOurs) {
  PostUpdateFile file(path_);
  // `plant` puts the entry at path_, and `reason` must match in full because it ends up in the
  // log.
  struct Case {
    const char* label;
    std::function<void()> plant;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a symbolic link",
       [&] {
         writeFile(dir_ + "/target", "running|visible");
         fs::create_symlink(dir_ + "/target", path_);
       },
       "it is a symbolic link"},
      {"oversized", [&] { writeFile(path_, std::string(PostUpdateFile::kMaxBytes + 1, 'x')); },
       "it is larger than 65536 bytes"},
      {"a FIFO", [&] { ::mkfifo(path_.c_str(), 0600); }, "it is not a regular file"},
      {"a hard link", [&] {
         writeFile(dir_ + "/target", "running|visible");
         fs::create_hard_link(dir_ + "/target", path_);
       },
       "it has other hard links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.plant();
    PostUpdateFile::Taken taken = file.take();
    EXPECT_EQ(taken.status, Status::Refused);
    EXPECT_EQ(taken.reason, c.reason);
    EXPECT_TRUE(taken.removed);
    // symlink_status() looks at the link itself; plain exists() would follow it and could miss a
    // link left dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path_)));
    // Only the two link cases create a target. Its content must survive, as removing the entry at
    // path_ takes away just one name.
    if (fs::exists(dir_ + "/target")) {
      EXPECT_EQ(readFile(dir_ + "/target"), "running|visible");
    }
    // Clears the target for the next case; remove() merely returns false when there is none.
    fs::remove(dir_ + "/target");
  }
  // The other side of the limit: 65537 bytes were refused above, 65536 are accepted.
  writeFile(path_, std::string(PostUpdateFile::kMaxBytes, 'x'));
  EXPECT_EQ(file.take().status, Status::Read);  // exactly the limit is fine
}

TEST_F(PostUpdateFileTest, AFileOfAnotherUserIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  writeFile(path_, "running|visible");
  ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);
  PostUpdateFile::Taken taken = PostUpdateFile(path_).take();
  EXPECT_EQ(taken.status, Status::Refused);
  EXPECT_EQ(taken.reason, "it belongs to user 65534, not to us");
  EXPECT_FALSE(taken.removed);
  EXPECT_EQ(readFile(path_), "running|visible");

  // Now a dangling link of the other user. lchown() changes the link itself, and take() must judge
  // that owner without needing the target.
  fs::remove(path_);
  fs::create_symlink(dir_ + "/nowhere", path_);
  ASSERT_EQ(::lchown(path_.c_str(), 65534, 65534), 0);
  taken = PostUpdateFile(path_).take();
  EXPECT_EQ(taken.status, Status::Refused);
  EXPECT_FALSE(taken.removed);
  EXPECT_TRUE(fs::is_symlink(path_));
}

}  // namespace
}  // namespace zevo
