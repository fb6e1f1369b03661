// Partial downloads on disk: their names, the identity file written and read back
// (or refused), and the clean-up that keeps the partial files of offered packages.
#include "launcher/platform/partial_download.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

using testing::readFile;
using testing::writeFile;
using Names = std::vector<std::string>;

Names entries(const std::filesystem::path& dir) {
  Names names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PartialDownload, NamesItsFilesBesideThePackage) {
  std::optional<PartialDownloadPaths> p = partialDownloadPaths("/tmp/zevo-1/ZEVO 1.2.4.zip");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->data, "/tmp/zevo-1/.ZEVO 1.2.4.zip.part");
  EXPECT_EQ(p->id, "/tmp/zevo-1/.ZEVO 1.2.4.zip.part-id");
  EXPECT_EQ(p->idNew, "/tmp/zevo-1/.ZEVO 1.2.4.zip.part-id.new");
  EXPECT_EQ(partialDownloadPaths("/a.zip")->data, "/.a.zip.part");
  EXPECT_FALSE(partialDownloadPaths("/tmp/zevo-1/"));
}

TEST(PartialDownload, TheIdentityIsWrittenWholeAndReadBackOrRefused) {
  testing::TempDir dir;
  PartialDownloadPaths paths = *partialDownloadPaths((dir / "p.zip").string());
  const PartialId withTag{"\"5f-1000\"", "Sun, 03 Jan 2027 16:00:00 GMT", 4096};
  const PartialId dateOnly{"", "Sun, 03 Jan 2027 16:00:00 GMT", -1};
  for (const PartialId& id : {withTag, dateOnly}) {
    ASSERT_TRUE(writePartialId(paths, id));
    EXPECT_EQ(readPartialId(paths.id), id);
    EXPECT_FALSE(std::filesystem::exists(paths.idNew));
  }
  EXPECT_EQ(withTag.validator(), "\"5f-1000\"");
  EXPECT_EQ(dateOnly.validator(), "Sun, 03 Jan 2027 16:00:00 GMT");
  EXPECT_FALSE(writePartialId(paths, PartialId{"\"a\"\r\nX: y", "", 1}));  // nothing that would break a header
  EXPECT_EQ(readPartialId(paths.id), dateOnly);

  for (const std::string& text :
       {std::string(), std::string("zevo-partial-download 1\nsize 12\n"),  // no validator
        std::string("zevo-partial-download 2\netag \"a\"\n"), std::string("zevo-partial-download 1\nsize x\n"),
        std::string("zevo-partial-download 1\netag \"a\"\nwhat ever\n"),
        std::string("zevo-partial-download 1\netag \"a\"\rX-Injected: 1\n"),
        "zevo-partial-download 1\netag \"" + std::string(5000, 'a') + "\"\n"}) {
    writeFile(paths.id, text);
    EXPECT_FALSE(readPartialId(paths.id)) << text.substr(0, 60);
  }
  EXPECT_FALSE(readPartialId((dir / "missing").string()));
}

TEST(PartialDownload, TheCleanUpKeepsOnlyThePartialFilesOfOfferedPackages) {
  testing::TempDir dir;
  for (const char* name : {"ZEVO-1.2.4.zip", "ZEVO-1.2.3.zip", ".ZEVO-1.2.4.zip.part", ".ZEVO-1.2.4.zip.part-id",
                           ".ZEVO-1.2.3.zip.part", ".ZEVO-1.2.3.zip.part-id", ".ZEVO-1.2.3.zip.part-id.new",
                           ".ZEVO-1.2.4.zip.part-Ab3xZ9", ".Launcher.zip.part-000000", ".hidden", ".part",
                           "notes.part", ".x.part-abc", ".x.part-ab.cde"})
    writeFile(dir / name, "x");
  std::filesystem::create_directory(dir / ".dir.zip.part");
  ASSERT_EQ(::symlink("/nonexistent", (dir / ".link.zip.part").c_str()), 0);

  EXPECT_EQ(removePartialDownloads(dir.str(), {"ZEVO-1.2.4.zip"}),
            (Names{".Launcher.zip.part-000000", ".ZEVO-1.2.3.zip.part", ".ZEVO-1.2.3.zip.part-id",
                   ".ZEVO-1.2.3.zip.part-id.new", ".ZEVO-1.2.4.zip.part-Ab3xZ9", ".link.zip.part"}));
  EXPECT_EQ(entries(dir.path()),
            (Names{".ZEVO-1.2.4.zip.part", ".ZEVO-1.2.4.zip.part-id", ".dir.zip.part", ".hidden", ".part",
                   ".x.part-ab.cde", ".x.part-abc", "ZEVO-1.2.3.zip", "ZEVO-1.2.4.zip", "notes.part"}));
  EXPECT_EQ(readFile(dir / "ZEVO-1.2.3.zip"), "x");
  EXPECT_EQ(removePartialDownloads((dir / "missing").string(), {}), Names{});
}

}  // namespace
}  // namespace zevo
