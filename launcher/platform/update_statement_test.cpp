/*
 * Checks the statement's exact text, the refusal of each kind of bad field, and the reading and
 * ordering of versions. The expected statements are written out in full, so a change to a key, the
 * order or a line end fails here.
 */
#include "launcher/platform/update_statement.h"

#include <gtest/gtest.h>

#include "launcher/platform/file_digest.h"
#include "launcher/platform/file_md5.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

// Digest of the same bytes the file test writes to disk, so both ways of making a statement must
// agree.
const std::string kDigest = sha256Hex("the package");

TEST(UpdateStatement, IsOneFixedTextPerOffer) {
  std::string error;
  EXPECT_EQ(updateStatement({"app", "1.2.4", "ZEVO-1.2.4.zip", kDigest}, &error),
            "ZEVO-UPDATE-1\nproduct=app\nversion=1.2.4\npackage=ZEVO-1.2.4.zip\nsha256=" + kDigest + "\n")
      << error;
  // A space in the package name and a zero or two-digit version number are allowed.
  EXPECT_EQ(updateStatement({"launcher.OSX", "0.10.0", "ZEVOLauncher 0.10.0.zip", kDigest}, &error),
            "ZEVO-UPDATE-1\nproduct=launcher.OSX\nversion=0.10.0\npackage=ZEVOLauncher 0.10.0.zip\nsha256=" +
                kDigest + "\n")
      << error;

  testing::TempDir dir{"zevo-statement"};
  testing::writeFile(dir.path() / "download.part", "the package");
  // The expected side passes a null error, which updateStatement accepts.
  EXPECT_EQ(updateStatementForFile("app", "1.2.4", "ZEVO-1.2.4.zip", (dir.path() / "download.part").string(), &error),
            updateStatement({"app", "1.2.4", "ZEVO-1.2.4.zip", kDigest}, nullptr))
      << "the file's SHA-256, under the name given";
  EXPECT_FALSE(updateStatementForFile("app", "1.2.4", "ZEVO-1.2.4.zip", (dir.path() / "gone").string(), &error));
  EXPECT_EQ(error, "cannot read " + (dir.path() / "gone").string() + ": No such file or directory");
}

// A field that could make a statement read two ways, or name what no launcher
// checks, is refused with the reason.
TEST(UpdateStatement, RefusesFieldsThatCannotStandInIt) {
  struct Case {
    UpdateOffer offer;
    const char* reason;
  };
  // Each case spoils one field and keeps the other three valid, so the reason can come from that
  // field alone. The MD5 digest has 32 characters and fails by length; the 64 capital A's have the
  // right length and fail by case.
  for (const Case& c : {
           Case{{"App", "1.2.4", "p.zip", kDigest}, "the product \"App\" is neither \"app\" nor \"launcher.OSX\""},
           Case{{"launcher", "1.2.4", "p.zip", kDigest}, "the product \"launcher\" is neither"},
           Case{{"app", "1.2.4\nproduct=launcher.OSX", "p.zip", kDigest},
                "the version \"1.2.4\\x0aproduct=launcher.OSX\" is not three decimal numbers (as 1.2.4)"},
           Case{{"app", "1.2", "p.zip", kDigest}, "the version \"1.2\" is not three"},
           Case{{"app", "1.2.4", "p.zip\nsha256=00", kDigest}, "the package name \"p.zip\\x0asha256=00\" is not a plain"},
           Case{{"app", "1.2.4", "../p.zip", kDigest}, "the package name \"../p.zip\" is not a plain file name"},
           Case{{"app", "1.2.4", "p.zip", md5Hex("x")}, "the SHA-256 digest is not 64 lowercase hexadecimal"},
           Case{{"app", "1.2.4", "p.zip", std::string(64, 'A')}, "the SHA-256 digest is not 64 lowercase"},
       }) {
    std::string error;
    EXPECT_FALSE(updateStatement(c.offer, &error)) << c.reason;
    // rfind from position 0 finds a match only at the start, so a case may give just the beginning
    // of the reason.
    EXPECT_EQ(error.rfind(c.reason, 0), 0u) << error;
  }
}

TEST(ThreePartVersion, ReadsThreeNumbersAndOrdersThemNumberByNumber) {
  // 1234567890 would fit 32 bits but has ten digits, one over the limit.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "1.2.3 ", " 1.2.3", "1.2.3a", "1.2.-3", "1.02.3", "01.2.3",
                          "1..3", "1.2.1234567890", "+1.2.3", "1.2.3\n"}) {
    EXPECT_FALSE(parseThreePartVersion(bad)) << '"' << bad << '"';
  }
  // Only for texts that parse: dereferencing an empty optional is undefined.
  auto v = [](const char* text) { return *parseThreePartVersion(text); };
  EXPECT_EQ(v("0.0.0"), (ThreePartVersion{0, 0, 0}));
  EXPECT_EQ(v("10.20.999999999"), (ThreePartVersion{10, 20, 999999999}));
  // Compared as text, "1.10.0" would sort before "1.9.9"; as numbers 10 follows 9.
  EXPECT_LT(v("1.9.9"), v("1.10.0"));
  EXPECT_LT(v("1.0.1"), v("1.0.2"));
  EXPECT_LT(v("1.2.9"), v("2.0.0"));
  EXPECT_EQ(v("1.2.3"), v("1.2.3"));
}

}  // namespace
}  // namespace zevo
