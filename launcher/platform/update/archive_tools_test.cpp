// Archives written by real archivers (Info-ZIP zip in its modes, Python's
// zipfile, bsdtar, 7-Zip) unpack exactly as Info-ZIP unzip unpacks them: the same names,
// types, modes, contents and file dates. An archiver that is not installed
// skips its case with a line saying so.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "launcher/platform/update/archive_extractor.h"
#include "launcher/platform/update/testing/tree_listing.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using zevo::testing::writeFile;

struct Archiver {
  const char* label;
  const char* tool;  // must be on PATH for the case to run
  // Run by sh in the source tree; writes the archive to "$OUT".
  const char* command;
};

// Python writes the tree with ZipFile.write (modes and DOS dates; links followed).
#define ZEVO_PYTHON_ZIP(dirs, open)                                                                    \
  "python3 - <<'EOF'\n"                                                                                \
  "import os, zipfile\n"                                                                               \
  "with zipfile.ZipFile(os.environ['OUT'], 'w', zipfile.ZIP_DEFLATED) as z:\n"                         \
  "    for top, ds, fs in os.walk('.'):\n"                                                             \
  "        for d in sorted(ds):\n"                                                                     \
  "            if " dirs ": z.write(os.path.join(top, d))\n"                                           \
  "        for f in sorted(fs):\n"                                                                     \
  "            p = os.path.join(top, f)\n"                                                             \
  "            " open "\n"                                                                             \
  "EOF\n"

const Archiver kArchivers[] = {
    {"InfoZipDeflate", "zip", "zip -q -r -y \"$OUT\" ."},
    {"InfoZipStored", "zip", "zip -q -0 -r -y \"$OUT\" ."},
    // Streaming, zip stores no links (-y): it follows them.
    {"InfoZipDataDescriptors", "zip", "zip -q -fd -r \"$OUT\" ."},
    {"InfoZipStreamedToAPipe", "zip", "zip -q -r - . | cat > \"$OUT\""},
    {"InfoZipFromStdin", "zip", "cat Resources/ZEVO-V1.2.4.image | zip -q - - | cat > \"$OUT\""},
    {"InfoZipZip64", "zip", "zip -q -fz -r -y \"$OUT\" ."},
    {"PythonWithDirectories", "python3", ZEVO_PYTHON_ZIP("True", "z.write(p)")},
    {"PythonWithoutDirectories", "python3", ZEVO_PYTHON_ZIP("False", "z.write(p)")},
    {"PythonForceZip64", "python3",
     ZEVO_PYTHON_ZIP("False",
                     "zi = zipfile.ZipInfo.from_file(p); zi.compress_type = zipfile.ZIP_DEFLATED\n"
                     "            with z.open(zi, 'w', force_zip64=True) as out:\n"
                     "                out.write(open(p, 'rb').read())")},
    {"Bsdtar", "bsdtar", "bsdtar --format zip -cf \"$OUT\" ."},
    // -snl stores links as links.
    {"SevenZip", "7z", "7z a -bd -bso0 -tzip -snl \"$OUT\" ."},
};

bool onPath(const std::string& tool) {
  return std::system(("command -v '" + tool + "' >/dev/null 2>&1").c_str()) == 0;
}

// A small client-like tree: an image and its changes, nested and empty
// directories, UTF-8 names with spaces, modes, an empty file and a link.
void writeTree(const std::string& root) {
  std::string image;
  for (std::uint32_t i = 0, x = 1; i < 300000; ++i) {
    x = x * 1103515245 + 12345;
    image += (i % 3) ? char('a' + (x >> 16) % 8) : char(x >> 24);  // partly compressible
  }
  writeFile(root + "/Resources/ZEVO-V1.2.4.image", image);
  writeFile(root + "/Resources/ZEVO-V1.2.4.changes", "changes\n");
  writeFile(root + "/Resources/name with spaces/ünïcødé – file.txt", "utf-8\n", 0600);
  writeFile(root + "/MacOS/ZEVO", "#!/bin/sh\nexit 0\n", 0755);
  writeFile(root + "/empty-file", "");
  fs::create_directories(root + "/empty dir");
  fs::create_symlink("MacOS/ZEVO", root + "/current");
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const timespec when[2] = {{1600000000, 0}, {1600000000, 0}};
    ::utimensat(AT_FDCWD, e.path().c_str(), when, AT_SYMLINK_NOFOLLOW);
  }
}

// The archive unpacked by extractArchive into dir/ours.
ExtractResult extractInto(const std::string& archive, const std::string& dir) {
  std::string error;
  std::unique_ptr<ZipArchive> zip = ZipArchive::open(archive, &error);
  if (!zip) return {false, error};
  fs::create_directory(dir);
  UniqueFd dest(::open(dir.c_str(), O_RDONLY | O_DIRECTORY));
  return extractArchive(*zip, dest.get(), {});
}

class ArchiveFromRealArchiver : public ::testing::TestWithParam<Archiver> {};

TEST_P(ArchiveFromRealArchiver, UnpacksAsUnzipDoes) {
  const Archiver& archiver = GetParam();
  for (const std::string& tool : {std::string(archiver.tool), std::string("unzip")})
    if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed: " << archiver.label << " not tried";
  zevo::testing::TempDir temp("zevo-archiver-test");
  const std::string dir = temp.str(), archive = dir + "/package.zip";
  writeTree(dir + "/src");
  ASSERT_EQ(std::system(("cd '" + dir + "/src' && OUT='" + archive + "' && export OUT && " + archiver.command)
                            .c_str()),
            0)
      << archiver.command;
  ASSERT_EQ(std::system(("unzip -q -o '" + archive + "' -d '" + dir + "/unzip' >/dev/null").c_str()), 0);

  const ExtractResult r = extractInto(archive, dir + "/ours");
  ASSERT_TRUE(r.ok) << r.error;
  // unzip leaves a link's date at the time it made it; ours has the archive's.
  const std::set<std::string> undated = {"/current"};
  const std::string expected = zevo::testing::listTree(dir + "/unzip", undated);
  EXPECT_NE(expected.find(" file "), std::string::npos) << expected;
  EXPECT_EQ(zevo::testing::listTree(dir + "/ours", undated), expected);
}

INSTANTIATE_TEST_SUITE_P(Archivers, ArchiveFromRealArchiver, ::testing::ValuesIn(kArchivers),
                         [](const ::testing::TestParamInfo<Archiver>& info) { return std::string(info.param.label); });

TEST(ArchiveOfManyEntries, MoreThan65535EntriesAreReadToTheLast) {
  if (!onPath("python3")) GTEST_SKIP() << "python3 is not installed: the archive of 70 000 entries not tried";
  // Tiny entries under ten names (the count needs the zip64 end record); the
  // last entry of each name is the one that stays.
  zevo::testing::TempDir temp("zevo-many-entries-test");
  const std::string archive = temp.str() + "/many.zip";
  ASSERT_EQ(std::system(("python3 -W ignore -c 'import sys, zipfile\n"
                         "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
                         "    for i in range(70000): z.writestr(\"f%d\" % (i % 10), str(i))' '" +
                         archive + "'")
                            .c_str()),
            0);
  const ExtractResult r = extractInto(archive, temp.str() + "/ours");
  ASSERT_TRUE(r.ok) << r.error;
  for (int k = 0; k < 10; ++k)
    EXPECT_EQ(zevo::testing::readFile(temp / ("ours/f" + std::to_string(k))), std::to_string(70000 - 10 + k));
}

}  // namespace
}  // namespace zevo
