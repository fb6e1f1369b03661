#include "launcher/platform/update/archive_extractor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "launcher/platform/update/testing/tree_listing.h"
#include "launcher/platform/update/tree_removal.h"
#include "launcher/platform/update/testing/zip_builder.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
namespace t = zevo::testing;
using zevo::testing::readFile;
using zevo::testing::writeFile;

// A destination directory beside a canary file and a directory the archive must
// never reach.
class ArchiveExtractorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.str();
    dest_ = root_ + "/dest";
    fs::create_directory(dest_);
    writeFile(root_ + "/canary", "canary bytes\n");
    writeFile(root_ + "/outside/file", "outside\n");
    // A fixed time long past: rewriting the canary, even with the same bytes, would then show in
    // the modification time that outside() records.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, (root_ + "/canary").c_str(), old, 0);
  }

  // Does not clear dest/ between calls, so a test that needs an empty destination has to empty it
  // itself.
  ExtractResult extract(const std::vector<t::ZipItem>& items, ExtractOptions options = {}) {
    t::writeZip(root_ + "/a.zip", items);
    std::string error;
    std::unique_ptr<ZipArchive> archive = ZipArchive::open(root_ + "/a.zip", &error);
    EXPECT_TRUE(archive) << error;
    // The result returned here has ok false, which a refusal test would accept; the EXPECT_TRUE
    // above is what makes such a test fail when the archive does not even open.
    if (!archive) return {};
    UniqueFd dest(::open(dest_.c_str(), O_RDONLY | O_DIRECTORY));
    return extractArchive(*archive, dest.get(), options);
  }

  // Everything outside dest/ (the archive aside), canary times included.
  std::string outside() {
    struct stat st;
    ::stat((root_ + "/canary").c_str(), &st);
    std::string listing = t::listTree(root_ + "/outside") + readFile(root_ + "/canary") +
                          std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    // A directory_iterator promises no order; the sorted set makes two listings of the same names
    // equal.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(root_)) names.insert(e.path().filename().string());
    // a.zip appears with the first extract(), so a string taken before it would otherwise differ
    // from one taken after.
    names.erase("a.zip");
    for (const std::string& n : names) listing += " " + n;
    return listing;
  }

  mode_t modeOf(const std::string& relative) {
    struct stat st;
    // lstat reports on a link itself, not its target. 01000000 lies above the 07777 mask, so a
    // missing entry cannot match a real mode.
    return ::lstat((dest_ + "/" + relative).c_str(), &st) == 0 ? st.st_mode & 07777 : 01000000;
  }
  time_t mtimeOf(const std::string& relative) {
    struct stat st;
    return ::lstat((dest_ + "/" + relative).c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
  }

  zevo::testing::TempDir temp_{"zevo-extract-test"};
  std::string root_, dest_;
};

TEST_F(ArchiveExtractorTest, UnpacksFilesDirectoriesAndLinksWithTheirModesAndDates) {
  t::ZipItem noMode = t::file("plain/no-mode.txt", "no mode recorded");
  noMode.mode.reset();
  t::ZipItem setuid = t::file("bin/tool", "#!/bin/sh\n", 04755 | 02000 | 01000);
  t::ZipItem readOnly = t::directory("locked/", 0550);
  readOnly.mtime = 1400000000;
  t::ZipItem inLocked = t::file("locked/inside", "x", 0600);
  t::ZipItem fifo = t::file("piped", "what zip read from a pipe", 0600);
  fifo.kind = t::ZipItem::Kind::Fifo;
  t::ZipItem link = t::symlink("bin/current", "tool");
  link.mtime = 1300000000;
  ExtractResult r = extract({readOnly, inLocked, t::file("a/b/c.txt", "deep", 0640), noMode, setuid, link,
                             t::directory("empty/", 0700), t::symlink("top", "a/b"), fifo});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(readFile(dest_ + "/a/b/c.txt"), "deep");
  EXPECT_EQ(modeOf("a/b/c.txt"), 0640u);
  EXPECT_EQ(modeOf("a"), 0755u);  // made for a file, listed nowhere
  EXPECT_EQ(modeOf("plain/no-mode.txt"), 0644u);
  EXPECT_EQ(modeOf("bin/tool"), 0755u);  // never setuid, setgid or sticky
  EXPECT_EQ(modeOf("locked"), 0750u);    // the archive's, with rwx for the owner
  EXPECT_EQ(readFile(dest_ + "/locked/inside"), "x");
  EXPECT_EQ(modeOf("empty"), 0700u);
  EXPECT_EQ(fs::read_symlink(dest_ + "/bin/current"), "tool");
  EXPECT_EQ(readFile(dest_ + "/top/c.txt"), "deep");
  EXPECT_EQ(mtimeOf("a/b/c.txt"), 1600000000);
  EXPECT_EQ(mtimeOf("locked"), 1400000000);
  EXPECT_EQ(mtimeOf("bin/current"), 1300000000);
  fs::permissions(dest_ + "/locked", fs::perms(0755));  // so that the test's directory can go
  EXPECT_EQ(readFile(dest_ + "/piped"), "what zip read from a pipe");  // a plain file, never a FIFO
  EXPECT_EQ(modeOf("piped"), 0600u);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest_ + "/piped")));
  EXPECT_EQ(r.files, 5u);
  EXPECT_EQ(r.links, 2u);
  for (const auto& e : fs::recursive_directory_iterator(dest_))  // no temporary files left
    EXPECT_EQ(e.path().filename().string().find(".zevo-unpack-"), std::string::npos) << e.path();
}

TEST_F(ArchiveExtractorTest, WhateverTheArchiveSaysItsOwnerCanStillOpenReplaceAndRemoveIt) {
  ExtractResult r = extract({t::directory("zero/", 0), t::file("zero/file", "in a mode-0 directory", 0),
                             t::directory("zero/below/", 0500), t::file("read-only", "r", 0444),
                             t::file("group-only", "g", 0070)});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(modeOf("zero"), 0700u);
  EXPECT_EQ(modeOf("zero/file"), 0600u);
  EXPECT_EQ(modeOf("zero/below"), 0700u);
  EXPECT_EQ(modeOf("read-only"), 0644u);
  EXPECT_EQ(modeOf("group-only"), 0670u);
  EXPECT_EQ(readFile(dest_ + "/zero/file"), "in a mode-0 directory");
  // The next update unpacks over it; then it goes (as a normal user too).
  r = extract({t::file("zero/file", "again", 0), t::file("zero/below/new", "new", 0)});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(readFile(dest_ + "/zero/below/new"), "new");
  UniqueFd root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY));
  std::string error;
  EXPECT_TRUE(removeTree(root.get(), "dest", nullptr, &error)) << error;
  EXPECT_FALSE(fs::exists(dest_));
}

TEST_F(ArchiveExtractorTest, OverwritesByRenameKeepingPermissionsAndNeverWritesThroughAHardLinkOrLink) {
  writeFile(dest_ + "/kept-mode", "old", 0700);
  writeFile(dest_ + "/shared", "old shared");
  // Two names for one inode: a write in place would change both, while a rename gives only
  // dest/shared a new inode and leaves the old bytes under the outside name.
  fs::create_hard_link(dest_ + "/shared", root_ + "/outside/shared-link");
  fs::create_symlink("../canary", dest_ + "/was-a-link");  // already there, pointing outside
  ExtractResult r = extract({t::file("kept-mode", "new", 0644), t::file("shared", "new shared"),
                             t::file("was-a-link", "a file now")});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(readFile(dest_ + "/kept-mode"), "new");
  EXPECT_EQ(modeOf("kept-mode"), 0700u);
  EXPECT_EQ(readFile(dest_ + "/shared"), "new shared");
  EXPECT_EQ(readFile(root_ + "/outside/shared-link"), "old shared");
  // symlink_status does not follow links; a plain is_regular_file(path) would also be true for a
  // surviving link to the canary.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest_ + "/was-a-link")));
  EXPECT_EQ(readFile(root_ + "/canary"), "canary bytes\n");
}

// One archive that must be refused. maxTotalBytes comes last and has a default, so that a row
// names it only when it tests the limit.
struct Refusal {
  const char* label;
  std::vector<t::ZipItem> items;
  std::string entry;   // the entry the error must name
  std::string reason;  // a part of the error
  std::uint64_t maxTotalBytes = kMaxUnpackedBytes;
};

TEST_F(ArchiveExtractorTest, EachWayOutIsRefusedAndTheCanaryStaysUntouched) {
  t::ZipItem larger = t::file("larger", std::string(5000, 'L'));
  larger.announcedSize = 100;
  t::ZipItem locked = t::file("locked", "secret data");
  locked.password = "pw";
  t::ZipItem huge = t::file("huge", "small data, a huge announced size");
  huge.zip64Sizes = true;
  huge.announcedSize = std::uint64_t(5) << 30;
  t::ZipItem zip64One = t::file("one", std::string(600, '1')), zip64Two = t::file("two", std::string(600, '2'));
  zip64One.zip64Sizes = zip64Two.zip64Sizes = true;
  t::ZipItem renamedFile = t::file("file", "x"), renamedDirectory = t::directory("dir/");
  renamedFile.localName = "FILE";
  renamedDirectory.localName = "../a";
  const std::string canary = root_ + "/canary";
  const std::vector<Refusal> cases = {
      {"absolute name", {t::file(canary, "owned")}, canary, "the name is absolute"},
      {"dot-dot", {t::file("../canary", "owned")}, "../canary", "climbs out"},
      {"dot-dot inside", {t::directory("sub/"), t::file("sub/../../canary", "owned")}, "sub/../../canary",
       "climbs out"},
      {"link target climbs out", {t::symlink("up", "../outside")}, "up", "leaves the destination"},
      {"absolute link target", {t::symlink("abs", canary)}, "abs", "leaves the destination"},
      {"through an earlier link",
       {t::directory("real/"), t::symlink("alias", "real"), t::file("alias/file", "x")},
       "alias/file",
       "written through the symbolic link alias"},
      {"link chain resolving outside",
       {t::directory("d/"), t::symlink("d/l1", ".."), t::symlink("l2", "d/l1/../outside")},
       "l2",
       "leads outside"},
      {"through a chain after earlier entries",
       {t::directory("d/"), t::symlink("d/l1", ".."), t::symlink("l2", "d/l1/.."), t::file("l2/canary", "owned")},
       "l2/canary",
       "written through the symbolic link l2"},
      {"larger than announced", {larger}, "larger", "larger than the archive announces"},
      {"beyond the total", {t::file("one", std::string(600, '1')), t::file("two", std::string(600, '2'))}, "two",
       "unpacks to more than 1000 bytes", 1000},
      {"encrypted", {locked}, "locked", "encrypted"},
      {"beyond the total in zip64 sizes", {zip64One, zip64Two}, "two", "unpacks to more than 1000 bytes", 1000},
      {"over 4 GiB in zip64 sizes", {huge}, "huge", "unpacks to more than 4294967296 bytes"},
      {"a file over a directory", {t::directory("d/"), t::file("d", "x")}, "d", "directory of that name"},
      {"the temporary-file prefix", {t::file(".zevo-unpack-123456", "x")}, ".zevo-unpack-123456",
       "begins with .zevo-unpack-"},
      {"the temporary-file prefix in a directory",
       {t::file("d/.zevo-unpack-x/file", "x")},
       "d/.zevo-unpack-x/file",
       "begins with .zevo-unpack-"},
      {"another name in the local header",
       {t::file("ok", "x"), renamedFile},
       "file",
       "local header gives another name"},
      {"a directory named otherwise locally", {renamedDirectory}, "dir/", "local header gives another name"},
  };
  const std::string before = outside();
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(dest_);
    fs::create_directory(dest_);
    ExtractOptions options;
    options.maxTotalBytes = c.maxTotalBytes;
    ExtractResult r = extract(c.items, options);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("\"" + c.entry + "\""), std::string::npos) << r.error;
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
    EXPECT_EQ(outside(), before);
  }
}

TEST_F(ArchiveExtractorTest, ALinkAlreadyInTheDestinationIsNeverFollowed) {
  fs::create_symlink("../outside", dest_ + "/planted");
  const std::string before = outside();
  ExtractResult r = extract({t::file("planted/file", "owned")});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("written through the symbolic link planted"), std::string::npos) << r.error;
  // The link leads to a real directory, so a check that followed it would take planted/ as already
  // present; the entry must be refused all the same.
  r = extract({t::directory("planted/")});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(outside(), before);
}

TEST_F(ArchiveExtractorTest, ManyFilesOnSeveralThreadsComeOutAsInArchiveOrder) {
  std::vector<t::ZipItem> items;
  // Lengths and letters vary so that data ending up under the wrong name is noticed: file 27 is
  // d6/f27 and holds 3027 times 'b'.
  for (int i = 0; i < 200; ++i)
    items.push_back(t::file("d" + std::to_string(i % 7) + "/f" + std::to_string(i), std::string(3000 + i, char('a' + i % 26))));
  items.push_back(t::file("d0/f0", "the later entry of a name wins"));
  items.push_back(t::symlink("d1/f1", "f8"));  // so does a later link
  ExtractOptions options;
  options.threads = 4;
  ExtractResult r = extract(items, options);
  ASSERT_TRUE(r.ok) << r.error;
  // Of the 200 names, d0/f0 is listed twice but counts once, and d1/f1 ends up as a link, which
  // leaves 199 files.
  EXPECT_EQ(r.files, 199u);
  EXPECT_EQ(readFile(dest_ + "/d0/f0"), "the later entry of a name wins");
  EXPECT_EQ(fs::read_symlink(dest_ + "/d1/f1"), "f8");
  // Starts at 2 because f0 and f1 were replaced by the later entries.
  for (int i = 2; i < 200; ++i)
    EXPECT_EQ(readFile(dest_ + "/d" + std::to_string(i % 7) + "/f" + std::to_string(i)),
              std::string(3000 + i, char('a' + i % 26)));

  // A damaged file among them: the error names the first damaged one.
  fs::remove_all(dest_);
  fs::create_directory(dest_);
  // Entry 120 is d1/f120 and entry 150 is d3/f150. With four threads the later one may fail first,
  // yet the error must name the one that comes first in the archive.
  items[120].announcedCrc = 1;
  items[150].announcedCrc = 1;
  r = extract(items, options);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Refusing the archive entry \"d1/f120\": its data is damaged (CRC mismatch)");
}

TEST(QuotedEntryName, ShowsControlBytesEscaped) {
  // The double quote is escaped too, as \x22, since it would otherwise look like the end of the
  // name.
  EXPECT_EQ(quotedEntryName("a\nb\"c"), "\"a\\x0ab\\x22c\"");
}

}  // namespace
}  // namespace zevo
