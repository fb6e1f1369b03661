/*
 * Builds small zip files in a temporary directory, reads them back through ZipArchive and compares
 * entries, data and error texts. Three tests go through readAll, which opens the archive,
 * alternates next and read, and returns each entry beside its data. An entry that cannot be read
 * leaves its error text in the data's place and the walk goes on, while a failed open or next
 * fails the test itself. The last test calls open directly, since it expects no archive.
 */
#include "launcher/platform/update/zip_archive.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "launcher/platform/update/testing/zip_builder.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

namespace t = zevo::testing;

class ZipArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_.str(); }

  // The archive's entries and each one's data (or the read's error).
  std::vector<std::pair<ZipEntry, std::string>> readAll(const std::vector<t::ZipItem>& items) {
    const std::string path = dir_ + "/a.zip";
    t::writeZip(path, items);
    std::string error;
    std::unique_ptr<ZipArchive> archive = ZipArchive::open(path, &error);
    EXPECT_TRUE(archive) << error;
    std::vector<std::pair<ZipEntry, std::string>> out;
    ZipEntry entry;
    while (archive && archive->next(&entry, &error)) {
      std::string data;
      // The comma expression appends the piece and then yields true as the sink's result. After a
      // failed read the bytes gathered so far are replaced by the error text.
      if (!archive->read([&](const char* p, std::size_t n) { return data.append(p, n), true; }, &error))
        data = "error: " + error;
      // Copied, not moved: next fills the same entry object again on the following turn.
      out.emplace_back(entry, data);
    }
    // next returns false at the end and on failure alike, and the error text tells them apart. In
    // the test with refused entries this holds only because a later successful call clears what a
    // failed read left.
    EXPECT_EQ(error, "");
    return out;
  }

  zevo::testing::TempDir temp_{"zevo-zip-test"};
  std::string dir_;
};

TEST_F(ZipArchiveTest, DescribesEachEntryAndReadsItsData) {
  t::ZipItem stored = t::file("stored.bin", std::string(70000, 'x'), 0600);
  stored.stored = true;
  t::ZipItem dos = t::file("dos.txt", "dos", 0644);
  // Without a mode the entry must come back with no mode at all, not with a default one.
  dos.mode.reset();
  dos.dosDateOnly = true;
  dos.mtime = 1500000000;  // an even second: DOS dates have a 2-second step
  std::string big;
  // The alphabet restarts every 7919 bytes: 7919 is 304 * 26 + 15, so byte 7918 is 'o' and byte
  // 7919 is 'a' again.
  for (int i = 0; i < 300000; ++i) big += char('a' + (i % 7919) % 26);
  auto entries = readAll({t::directory("d/", 0750), t::file("d/big.txt", big, 0755), stored,
                          t::symlink("d/link", "big.txt"), dos});
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].first.name, "d/");
  EXPECT_EQ(entries[0].first.type, ZipEntry::Type::Directory);
  EXPECT_EQ(entries[0].first.mode, mode_t(0750));
  EXPECT_EQ(entries[1].first.type, ZipEntry::Type::File);
  // In the zip format method 8 is deflate and method 0, expected for the stored item below, is
  // plain bytes.
  EXPECT_EQ(entries[1].first.method, 8);
  EXPECT_EQ(entries[1].first.mode, mode_t(0755));
  EXPECT_EQ(entries[1].first.mtime, 1600000000);
  EXPECT_EQ(entries[1].second, big);
  EXPECT_EQ(entries[2].first.method, 0);
  EXPECT_EQ(entries[2].second, std::string(70000, 'x'));
  EXPECT_EQ(entries[3].first.type, ZipEntry::Type::Symlink);
  // A symlink's data is its target path, read like a file's content.
  EXPECT_EQ(entries[3].second, "big.txt");
  EXPECT_EQ(entries[4].first.mode, std::nullopt);
  EXPECT_EQ(entries[4].first.mtime, 1500000000);
  EXPECT_EQ(entries[4].second, "dos");
}

TEST_F(ZipArchiveTest, SizesInTheZip64ExtraFieldAreTheEntrysOwn) {
  std::string big;
  // 7 and 26 share no factor, so the text runs a, h, o, v, c and repeats after 26 bytes, which
  // deflate shrinks well below 200000.
  for (int i = 0; i < 200000; ++i) big += char('a' + (i * 7) % 26);
  t::ZipItem deflated = t::file("deflated", big), stored = t::file("stored", "stored bytes");
  deflated.zip64Sizes = stored.zip64Sizes = true;
  stored.stored = true;
  auto entries = readAll({deflated, stored, t::file("after", "after")});
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].first.uncompressedSize, big.size());
  EXPECT_LT(entries[0].first.compressedSize, big.size());
  // Compared as a bool so that a failure prints 100 bytes, not two whole strings.
  EXPECT_TRUE(entries[0].second == big) << entries[0].second.substr(0, 100);
  EXPECT_EQ(entries[1].first.uncompressedSize, 12u);
  EXPECT_EQ(entries[1].first.compressedSize, 12u);
  EXPECT_EQ(entries[1].second, "stored bytes");  // and not the next entry's header
  EXPECT_EQ(entries[2].second, "after");
}

TEST_F(ZipArchiveTest, DataThatDisagreesWithTheDirectoryIsRefused) {
  const std::string data(100000, 'z');
  t::ZipItem larger = t::file("larger", data), shorter = t::file("shorter", data), crc = t::file("crc", data),
             storedLarger = t::file("stored-larger", data), locked = t::file("locked", data);
  larger.announcedSize = 1000;
  // One byte more than the data holds, so the shortfall shows only once the data has ended.
  shorter.announcedSize = data.size() + 1;
  crc.announcedCrc = 12345;
  storedLarger.stored = true;
  // Stored data is not inflated, so this checks the size limit on the plain copy as well.
  storedLarger.announcedSize = 10;
  locked.password = "secret";
  t::ZipItem renamed = t::file("renamed", data);
  renamed.localName = "RENAMED";
  // The good entry comes last to show that six refusals in a row do not stop the walk.
  auto entries = readAll({larger, shorter, crc, storedLarger, locked, renamed, t::file("fine", "fine")});
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(entries[0].second, "error: it is larger than the archive announces (1000 bytes)");
  EXPECT_EQ(entries[1].second, "error: it is shorter than the archive announces (100000 of 100001 bytes)");
  EXPECT_EQ(entries[2].second, "error: its data is damaged (CRC mismatch)");
  EXPECT_EQ(entries[3].second, "error: it is larger than the archive announces (10 bytes)");
  EXPECT_TRUE(entries[4].first.encrypted);
  EXPECT_EQ(entries[4].second, "error: it is encrypted");
  EXPECT_EQ(entries[5].second, "error: its local header gives another name (the archive is damaged)");
  EXPECT_EQ(entries[6].second, "fine");
}

TEST_F(ZipArchiveTest, WhatIsNotAnArchiveIsRefusedAtOpen) {
  std::string error;
  // The temporary stream closes at the end of this statement, so the text is on disk before open
  // reads it.
  std::ofstream(dir_ + "/text.zip") << "not a zip archive at all";
  EXPECT_FALSE(ZipArchive::open(dir_ + "/text.zip", &error));
  EXPECT_EQ(error, "The file is not a zip archive, or its directory is damaged");
  EXPECT_FALSE(ZipArchive::open(dir_ + "/missing.zip", &error));
  EXPECT_NE(error.find("Could not open the archive"), std::string::npos);
  std::filesystem::create_symlink(dir_ + "/text.zip", dir_ + "/link.zip");
  EXPECT_FALSE(ZipArchive::open(dir_ + "/link.zip", &error));

}

}  // namespace
}  // namespace zevo
