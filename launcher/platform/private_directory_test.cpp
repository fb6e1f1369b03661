// The private directories of the launcher's user: made 0700, refused when they
// are not a real directory of the user's own closed to others.
#include "launcher/platform/private_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;

// Tries the directory check on real entries: one it makes itself, then ones that are open, linked,
// not directories, without a parent or owned by someone else. Refusals are matched by their
// message, so that each case fails for its own reason. modeOf() reads permission bits without
// following links, to show what was made or left alone.
mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(PrivateDirectory, IsMadeClosedToOthersAndTakenAgain) {
  testing::TempDir root("zevo-private");
  const fs::path dir = root / "zevo-1000";
  std::string error;
  ASSERT_TRUE(ensurePrivateDirectory(dir.string(), &error)) << error;
  EXPECT_EQ(modeOf(dir), 0700u);
  // The directory exists now, so this call takes the EEXIST path and must pass on owner and mode
  // alone.
  EXPECT_TRUE(ensurePrivateDirectory(dir.string(), &error)) << error;

  PrivateTemporaryDirectory packages((root / "packages").string());
  EXPECT_EQ(packages.ensure(&error), (root / "packages").string()) << error;
}

TEST(PrivateDirectory, WhatOthersCouldReachIsRefused) {
  testing::TempDir root("zevo-private");
  fs::create_directory(root / "open");
  // Set explicitly, because the mode a new directory gets depends on the umask.
  fs::permissions(root / "open", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  fs::create_directory(root / "mine");
  // The link's target would be accepted by itself, so the refusal can come only from the link.
  fs::permissions(root / "mine", fs::perms::owner_all);
  fs::create_directory_symlink(root / "mine", root / "link");
  testing::writeFile(root / "file", "x");
  struct Case {
    const char* name;
    const char* why;
  };
  // The last case fails in mkdir, since only the final component is made and "missing" does not
  // exist.
  for (const Case& c : {Case{"open", "is open to other users (mode 0750)"}, Case{"link", "is a symbolic link"},
                        Case{"file", "is not a directory"}, Case{"missing/below", "cannot make"}}) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(ensurePrivateDirectory((root / c.name).string(), &error));
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    PrivateTemporaryDirectory dir((root / c.name).string());
    EXPECT_FALSE(dir.ensure(&error).has_value());
  }
  EXPECT_EQ(modeOf(root / "open"), 0750u) << "a refused directory is left as it is";

  // Someone else's directory.
  std::string error;
  // Only root can give a directory away. Any other user takes "/", which normally belongs to root;
  // the owner is checked before the mode, so the message is about the owner.
  if (::geteuid() == 0) {
    fs::create_directory(root / "theirs");
    fs::permissions(root / "theirs", fs::perms::owner_all);
    ASSERT_EQ(::chown((root / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(ensurePrivateDirectory((root / "theirs").string(), &error));
  } else {
    EXPECT_FALSE(ensurePrivateDirectory("/", &error));
  }
  EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
}

TEST(PrivateDirectory, TheDefaultIsTheUsersOwnUnderTheTemporaryDirectory) {
  const char* old = std::getenv("TMPDIR");
  // Copied, because the setenv below may invalidate the pointer from getenv.
  std::string saved = old ? old : "";
  setenv("TMPDIR", "/some/tmp", 1);
  EXPECT_EQ(userTemporaryBase(), "/some/tmp");
  EXPECT_EQ(PrivateTemporaryDirectory::defaultPath(), "/some/tmp/zevo-" + std::to_string(::geteuid()));
  // Set but empty counts as not set.
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(userTemporaryBase(), "/tmp");
  // The environment belongs to the whole process, so later tests need the old state back,
  // including "not set".
  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
}

}  // namespace
}  // namespace zevo
