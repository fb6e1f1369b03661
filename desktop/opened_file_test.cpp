// Which opened files are handed on: real files in a private directory.
#include "desktop/opened_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

TEST(OpenedFile, OnlyAReadableRegularFileIsOpened) {
  testing::TempDir dir("zevo-opened");
  const std::string file = (dir / "a.zbl").string(), fifo = (dir / "pipe.zbl").string();
  testing::writeFile(file, "link\n");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::symlink(file.c_str(), (dir / "link.zbl").c_str());
  EXPECT_EQ(openedFileRefusal(file), std::nullopt);
  EXPECT_EQ(openedFileRefusal((dir / "link.zbl").string()), std::nullopt) << "a link to one is one";

  struct Case {
    std::string path, why;
  } cases[] = {
      {(dir / "missing.zbl").string(), "No such file or directory"},
      {dir.str(), "a directory"},
      {fifo, "not a regular file"},  // and opening it did not wait for a writer
      {"/dev/null", "not a regular file"},
  };
  auto refusal = [](const std::string& path, const std::string& why) {
    return "Not opening " + path + ": it is not a readable regular file (" + why + ")";
  };
  for (const Case& c : cases) EXPECT_EQ(openedFileRefusal(c.path), refusal(c.path, c.why));
  if (::geteuid() != 0) {  // root reads it anyway
    ::chmod(file.c_str(), 0);
    EXPECT_EQ(openedFileRefusal(file), refusal(file, "Permission denied"));
  }
}

}  // namespace
}  // namespace zevo
