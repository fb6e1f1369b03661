#include "launcher/platform/package_name.h"

#include <gtest/gtest.h>

#include "launcher/platform/partial_download.h"
#include "launcher/text/printable_text.h"

namespace zevo {
namespace {

TEST(PackageName, OnlyAPlainFileNameIsTaken) {
  using namespace std::string_literals;
  for (const std::string& name : {"ZEVO-1.2.4.zip"s, "a"s, "a..b"s, "x y.zip"s, "a."s})
    EXPECT_TRUE(isPlainFileName(name)) << name;
  for (const std::string& name : {""s, "/"s, "."s, ".."s, ".hidden"s, "a/b"s, "/etc/passwd"s, "a\0b"s, "../x"s})
    EXPECT_FALSE(isPlainFileName(name)) << printableName(name);
}

TEST(PackageName, ANameLeavesRoomForItsPartialFiles) {
  // ".NAME.part-id.new" must be one file name of at most 255 bytes.
  EXPECT_EQ(kMaxPackageNameBytes, 242u);
  EXPECT_TRUE(isPlainFileName(std::string(242, 'a')));
  for (std::size_t n : {243, 250, 255, 256}) EXPECT_FALSE(isPlainFileName(std::string(n, 'a'))) << n;
  std::string utf8;  // counted in bytes: 121 two-byte letters are 242 bytes
  for (int i = 0; i < 121; ++i) utf8 += "\xc3\xa9";
  EXPECT_TRUE(isPlainFileName(utf8));
  EXPECT_FALSE(isPlainFileName(utf8 + "x"));
}

TEST(PackageName, AURLTakesTheNameEscapedAsOneSegment) {
  struct Case {
    const char* name;
    const char* segment;
  };
  for (const Case& c : {Case{"ZEVO-1.2.4.zip", "ZEVO-1.2.4.zip"}, Case{"ZEVO 1.2.4.zip", "ZEVO%201.2.4.zip"},
                        Case{"a%20b?c#d&e+f.zip", "a%2520b%3Fc%23d%26e%2Bf.zip"}, Case{"caf\xc3\xa9~_.zip", "caf%C3%A9~_.zip"}})
    EXPECT_EQ(urlPathComponent(c.name), c.segment) << c.name;
}

TEST(PackageName, PrintsAnyNameReadably) {
  using namespace std::string_literals;
  EXPECT_EQ(printableName("ZEVO-1.2.4.zip"), "ZEVO-1.2.4.zip");
  // The backslash doubles and 0xff becomes four characters, hence three backslashes in a row in
  // the result.
  EXPECT_EQ(printableName("a\0b\n\\\xff"s), "a\\x00b\\x0a\\\\\\xff");
}

}  // namespace
}  // namespace zevo
